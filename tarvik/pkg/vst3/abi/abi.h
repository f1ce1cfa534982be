// The module's own declarations of the VST 3 binary interface on Linux x86-64.
//
// Every interface is a C-layout record whose first word points at a table of
// plain function pointers; each function takes the interface pointer it was
// called through as its first argument. Records have the natural C layout of
// the platform (no packing pragmas). Sizes, offsets and slot counts are pinned
// below with static_assert, so a wrong width fails the build instead of
// corrupting a host's memory.
//
// Both sides use these declarations: the bridge implements the module's
// interfaces and calls the host's, and the test host does the opposite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvik::vst3::abi {

// ---------------------------------------------------------------------------
// Scalar types

using int8 = char;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using tresult = int32_t;
using TBool = uint8_t;  // 0 false, anything else true; never C++ bool in a signature
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using FIDString = const char*;
using ParamID = uint32_t;
using ParamValue = double;
using SampleRate = double;
using TQuarterNotes = double;
using TSamples = int64_t;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64_t;
using Speaker = uint64_t;
using MediaType = int32_t;
using BusDirection = int32_t;
using BusType = int32_t;
using IoMode = int32_t;
using UnitID = int32_t;
using ProgramListID = int32_t;
using CtrlNumber = int16_t;
using TimerInterval = uint64_t;
using FileDescriptor = int;
using ScaleFactor = float;

using String128 = char16[128];
// Counts UTF-16 units, not bytes: 128 units take 256 bytes. A copy loop bounded by
// sizeof(String128) would run to twice the length of the array.
inline constexpr int32_t kString128Units = 128;

// ---------------------------------------------------------------------------
// Result codes

inline constexpr tresult kResultOk = 0;
// The same value as kResultOk, so the two cannot be told apart. Success is 0, which means a bare
// if (result) is taken on failure and on a "no"; compare with the constant instead.
inline constexpr tresult kResultTrue = 0;
// Codes 1 to 6 are positive and only kNoInterface is negative, so a test for result < 0 would take
// most failures for success.
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
// What queryInterface answers for an interface the object does not have.
inline constexpr tresult kNoInterface = -1;

// ---------------------------------------------------------------------------
// Interface and class identifiers: 16 raw bytes, each 32-bit word stored most
// significant byte first. Compare them with SameIID, never as strings.

struct IID {
  // Plain char is signed on this platform, so a byte such as 0xE8 reads as a negative number; the
  // checks below cast their constants to char for that reason. There is no terminator, and zero
  // bytes may occur anywhere: FUnknown_iid begins with eight of them, so strcmp would stop at
  // once.
  char bytes[16];
  // Gives the const char* form that queryInterface and createInstance take. The pointer is into
  // this record and lives as long as it does.
  const char* data() const noexcept { return bytes; }
};

// Splits the words with shifts, so the result does not depend on the machine's byte order. Copying
// the words with memcpy on x86-64 would reverse the bytes within each of them. For example
// 0xE831FF31 as w1 becomes E8 31 FF 31 in bytes 0 to 3, and w4 fills bytes 12 to 15.
constexpr IID MakeIID(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
  IID id{};
  const uint32_t words[4] = {w1, w2, w3, w4};
  for (int i = 0; i < 4; ++i) {
    id.bytes[4 * i] = static_cast<char>((words[i] >> 24) & 0xFF);
    id.bytes[4 * i + 1] = static_cast<char>((words[i] >> 16) & 0xFF);
    id.bytes[4 * i + 2] = static_cast<char>((words[i] >> 8) & 0xFF);
    id.bytes[4 * i + 3] = static_cast<char>(words[i] & 0xFF);
  }
  return id;
}

// True when the 16 bytes at `iid` (which need not be aligned) equal `id`.
inline bool SameIID(const void* iid, const IID& id) noexcept {
  // The null test must come first, since memcmp needs a valid pointer. A null iid matches nothing;
  // any other pointer must have 16 readable bytes behind it.
  return iid != nullptr && std::memcmp(iid, id.bytes, 16) == 0;
}

// These values are fixed by the interface standard. Host and module find each other's interfaces
// by comparing them byte for byte, so one changed digit makes an interface unreachable without any
// build error.
inline constexpr IID FUnknown_iid = MakeIID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr IID IPluginBase_iid = MakeIID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr IID IPluginFactory_iid = MakeIID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr IID IPluginFactory2_iid = MakeIID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr IID IPluginFactory3_iid = MakeIID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr IID IComponent_iid = MakeIID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr IID IAudioProcessor_iid = MakeIID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr IID IEditController_iid = MakeIID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr IID IMidiMapping_iid = MakeIID(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr IID IUnitInfo_iid = MakeIID(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr IID IPlugView_iid = MakeIID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr IID IPlugViewContentScaleSupport_iid = MakeIID(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
inline constexpr IID ITimerHandler_iid = MakeIID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
inline constexpr IID IEventHandler_iid = MakeIID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
inline constexpr IID IBStream_iid = MakeIID(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr IID IComponentHandler_iid = MakeIID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr IID IComponentHandler2_iid = MakeIID(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
inline constexpr IID IPlugFrame_iid = MakeIID(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr IID IRunLoop_iid = MakeIID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline constexpr IID IParameterChanges_iid = MakeIID(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr IID IParamValueQueue_iid = MakeIID(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr IID IEventList_iid = MakeIID(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline constexpr IID IConnectionPoint_iid = MakeIID(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr IID IEditController2_iid = MakeIID(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
inline constexpr IID IProcessContextRequirements_iid = MakeIID(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr IID IAudioPresentationLatency_iid = MakeIID(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);

// SameIID compares 16 bytes by a literal count; this keeps that count equal to the whole record.
static_assert(sizeof(IID) == 16);
// Pins the byte order at both ends: the first word 0xE831FF31 must start with E8 and the last word
// 0x25697802 must end with 02. Little-endian storage would give 31 and 25 in those places.
static_assert(IComponent_iid.bytes[0] == static_cast<char>(0xE8) && IComponent_iid.bytes[15] == 0x02);
// Byte 8 is the first byte of the third word, so this also shows that the words keep their order.
static_assert(FUnknown_iid.bytes[8] == static_cast<char>(0xC0) && FUnknown_iid.bytes[15] == 0x46);
static_assert(IProcessContextRequirements_iid.bytes[0] == 0x2A &&
              IProcessContextRequirements_iid.bytes[15] == static_cast<char>(0xD0));

// ---------------------------------------------------------------------------
// Records

struct ViewRect {
  // The record holds edges, not a size: the width is right - left and the height is bottom - top.
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

// The texts take 64 + 256 + 128 = 448 bytes, which is a multiple of 4, so flags follows at 448
// without padding. Texts must fit their arrays together with the terminator.
struct PFactoryInfo {
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  // A set of the factory flags below, such as kUnicode.
  int32 flags;
};

// Has no padding: 16 + 4 + 32 + 64 = 116 bytes.
struct PClassInfo {
  // Raw identifier bytes in the order MakeIID produces, not text. Copy all 16 with memcpy; a
  // string copy would stop at the first zero byte.
  char cid[16];
  // kManyInstances tells the host that it may create any number of objects of the class.
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

// The full class record of IPluginFactory2, and the same with UTF-16 texts
// (IPluginFactory3).
struct PClassInfo2 {
  // The fields up to name lie at the same offsets as in PClassInfo (0, 16, 20 and 52); the
  // additions begin at 116, where the shorter record ends.
  char cid[16];
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];  // '|'-separated
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

// Only name, vendor, version and sdkVersion are widened; category and subCategories stay 8-bit.
// Each widened text grows by 64 bytes, so classFlags moves from 116 to 180 and the record from 440
// to 440 + 4 * 64 = 696 bytes. The two records therefore cannot be cast to each other.
struct PClassInfoW {
  char cid[16];
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

// Three 4-byte fields put name at 12, and its 256 bytes put busType at 268.
struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  // A set of bits, kDefaultActive and kIsControlVoltage, unlike busType, which holds a single
  // value.
  uint32 flags;
};

// getRoutingInfo takes two of these, one for the input side and one for the output side.
struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

// The three integers end at byte 12, and the double needs 8-byte alignment, so 4 bytes of padding
// put sampleRate at 16. Packing the record would move it to 12 and break the agreement with the
// host.
struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  // The upper bound for ProcessData::numSamples, so buffers can be allocated during setup instead
  // of while processing.
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

// Describes the channels of one bus; ProcessData points at arrays of these.
struct AudioBusBuffers {
  int32 numChannels;
  // One bit per channel, bit i for channel i: 0x3 marks the first two channels as silent. As a
  // 64-bit field it starts at 8, after 4 bytes of padding.
  uint64 silenceFlags;
  // Both members are the same pointer to an array of numChannels channel pointers.
  // ProcessData::symbolicSampleSize decides which one to use: channelBuffers32 for kSample32,
  // channelBuffers64 for kSample64. Reading through the wrong one misinterprets the samples.
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

// ProcessData holds only pointers to these, so declaring the names is enough here; the definitions
// follow further down.
struct IParameterChanges;
struct IEventList;
struct ProcessContext;

// Everything one process call works on. Five integers take 20 bytes, padding brings the first
// pointer to 24, and seven pointers end the record at 24 + 7 * 8 = 80.
struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  // A host may pass 0 to deliver parameter changes without any audio, so code must not assume at
  // least one sample.
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  // An array with one entry per bus, numInputs long; outputs has numOutputs entries in the same
  // way.
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  // The change lists, event lists and process context are not present in every call; test these
  // pointers for null before calling through them.
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

// Two bytes and a 16-bit mask make 4 bytes with alignment 2. In ProcessContext it fills 88 to 91,
// so smpteOffsetSubframes follows directly at 92.
struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

// Most fields hold meaningful values only when their bit in state is set, so check the bit before
// reading one. The last field ends at 108, and the 8-byte alignment of the doubles rounds the size
// up to 112.
struct ProcessContext {
  // Mixes transport bits with validity bits. For example 0x402 is kTempoValid | kPlaying: the
  // transport runs and tempo can be read, but the time signature cannot.
  uint32 state;
  SampleRate sampleRate;
  TSamples projectTimeSamples;
  // Valid with kSystemTimeValid. Further down some fields share one bit: both cycle ends go with
  // kCycleValid, both halves of the time signature with kTimeSigValid, and the SMPTE offset
  // together with frameRate with kSmpteValid.
  int64 systemTime;
  TSamples continousTimeSamples;
  // Musical positions count quarter notes whatever the time signature is: in 6/8 a bar is 3.0
  // long.
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;
  float velocity;
  int32 length;
  // -1 when the host gives no id; the note is then identified by channel and pitch.
  int32 noteId;
};

// Not a shorter NoteOnEvent: here velocity is at 4 and tuning at 12, while a note-on has tuning at
// 4 and velocity at 8. Read the union member that matches Event::type, or the two values get mixed
// up.
struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  float tuning;
};

struct DataEvent {
  uint32 size;
  uint32 type;
  // The event holds a pointer, not the data, so copying an Event does not copy the bytes. Copy
  // them separately if they must outlive the call.
  const uint8* bytes;
};

struct PolyPressureEvent {
  int16 channel;
  int16 pitch;
  float pressure;
  int32 noteId;
};

struct NoteExpressionValueEvent {
  uint32 typeId;
  int32 noteId;
  double value;
};

// The largest member of Event's union: three 4-byte fields, 4 bytes of padding and a pointer make
// 24 bytes, which sets the size of Event.
struct NoteExpressionTextEvent {
  uint32 typeId;
  int32 noteId;
  // Counts UTF-16 units of text, not bytes.
  uint32 textLen;
  const char16* text;
};

// Four 16-bit fields fill 8 bytes, so text needs no padding. ScaleEvent has one field fewer and
// gets 2 bytes of padding, which leaves its text at 8 too.
struct ChordEvent {
  int16 root;
  int16 bassNote;
  int16 mask;
  uint16 textLen;
  const char16* text;
};

struct ScaleEvent {
  int16 root;
  int16 mask;
  uint16 textLen;
  const char16* text;
};

struct NoteExpressionIntValueEvent {
  uint32 typeId;
  int32 noteId;
  uint64 value;
};

struct LegacyMIDICCOutEvent {
  // Unsigned, unlike the fields after it, because the extra controller numbers kAfterTouch (128)
  // and kPitchBend (129) do not fit a signed byte.
  uint8 controlNumber;
  int8 channel;
  int8 value;
  int8 value2;
};

// A tagged union: type says which member is filled, for example kNoteOnEvent for noteOn. The
// header ends at byte 20, and because some members hold 8-byte values the union starts at 24; with
// 24 bytes for the largest member that gives 48.
struct Event {
  int32 busIndex;
  // Counted in samples from the start of the current block, not from the start of the project.
  int32 sampleOffset;
  TQuarterNotes ppqPosition;
  uint16 flags;
  uint16 type;
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
    PolyPressureEvent polyPressure;
    NoteExpressionValueEvent noteExpressionValue;
    NoteExpressionTextEvent noteExpressionText;
    ChordEvent chord;
    ScaleEvent scale;
    NoteExpressionIntValueEvent noteExpressionIntValue;
    LegacyMIDICCOutEvent midiCCOut;
  };
};

// The id and three 256-byte texts put stepCount at 4 + 768 = 772, and the double then falls on
// 776, a multiple of 8, without padding.
struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // The number of steps, not of states: 0 is continuous, 1 is a switch, and n gives n + 1 states.
  // With 3 the normalized values are 0, 1/3, 2/3 and 1.
  int32 stepCount;
  // In the range 0 to 1, like other normalized values in this interface.
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32 programCount;
};

// Units form a tree through parentUnitId; the root has kRootUnitId as id and kNoParentUnitId as
// parent. A unit without programs has kNoProgramListId.
struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};

// ---------------------------------------------------------------------------
// Interfaces. TARVIK_ABI_FUNKNOWN(T) spells the three slots every table starts
// with, typed on the interface they belong to.

#define TARVIK_ABI_FUNKNOWN(T)                                  \
  ::tarvik::vst3::abi::tresult (*queryInterface)(T * self, const char* iid, void** obj); \
  ::tarvik::vst3::abi::uint32 (*addRef)(T * self);              \
  ::tarvik::vst3::abi::uint32 (*release)(T * self)

// The name is declared before its table because the slots take a pointer to the record, while the
// record in turn points at the table. The other interfaces follow the same pattern.
struct FUnknown;
// Every table starts with these three slots in this order, so any interface pointer can be used as
// an FUnknown pointer to query, retain or release the object.
struct FUnknownVtbl {
  TARVIK_ABI_FUNKNOWN(FUnknown);
};
struct FUnknown {
  // Must stay the first word, since callers load the table from offset 0. An implementation may
  // keep its own state behind it, and objects can share one constant table.
  const FUnknownVtbl* lpVtbl;
};

struct IPluginBase;
// IComponent and IEditController repeat these two slots right after the common three, so their
// pointers also work as IPluginBase pointers.
struct IPluginBaseVtbl {
  TARVIK_ABI_FUNKNOWN(IPluginBase);
  // The context is the host's own object; the host's other interfaces are reached by calling
  // queryInterface on it.
  tresult (*initialize)(IPluginBase* self, FUnknown* context);
  tresult (*terminate)(IPluginBase* self);
};
struct IPluginBase {
  const IPluginBaseVtbl* lpVtbl;
};

struct IPluginFactory;
struct IPluginFactoryVtbl {
  TARVIK_ABI_FUNKNOWN(IPluginFactory);
  tresult (*getFactoryInfo)(IPluginFactory* self, PFactoryInfo* info);
  int32 (*countClasses)(IPluginFactory* self);
  // Indices run from 0 to countClasses() - 1.
  tresult (*getClassInfo)(IPluginFactory* self, int32 index, PClassInfo* info);
  // cid picks the class and iid the interface wanted on the new object; both are 16 raw bytes. On
  // success the caller holds a reference and must release it.
  tresult (*createInstance)(IPluginFactory* self, const char* cid, const char* iid, void** obj);
};
struct IPluginFactory {
  const IPluginFactoryVtbl* lpVtbl;
};

// IPluginFactory2 and IPluginFactory3 extend the factory table in place.
struct IPluginFactory2;
// Slots 0 to 6 match IPluginFactoryVtbl and getClassInfo2 is added as slot 7. One object can
// therefore answer the ids of all three factory versions with the same pointer, as long as slots
// are appended and never moved.
struct IPluginFactory2Vtbl {
  TARVIK_ABI_FUNKNOWN(IPluginFactory2);
  tresult (*getFactoryInfo)(IPluginFactory2* self, PFactoryInfo* info);
  int32 (*countClasses)(IPluginFactory2* self);
  tresult (*getClassInfo)(IPluginFactory2* self, int32 index, PClassInfo* info);
  tresult (*createInstance)(IPluginFactory2* self, const char* cid, const char* iid, void** obj);
  tresult (*getClassInfo2)(IPluginFactory2* self, int32 index, PClassInfo2* info);
};
struct IPluginFactory2 {
  const IPluginFactory2Vtbl* lpVtbl;
};

struct IPluginFactory3;
struct IPluginFactory3Vtbl {
  TARVIK_ABI_FUNKNOWN(IPluginFactory3);
  tresult (*getFactoryInfo)(IPluginFactory3* self, PFactoryInfo* info);
  int32 (*countClasses)(IPluginFactory3* self);
  tresult (*getClassInfo)(IPluginFactory3* self, int32 index, PClassInfo* info);
  tresult (*createInstance)(IPluginFactory3* self, const char* cid, const char* iid, void** obj);
  tresult (*getClassInfo2)(IPluginFactory3* self, int32 index, PClassInfo2* info);
  tresult (*getClassInfoUnicode)(IPluginFactory3* self, int32 index, PClassInfoW* info);
  // The last slot, at index 9. A host that asked for an older factory interface has no reason to
  // call it, so the factory must also work without a context.
  tresult (*setHostContext)(IPluginFactory3* self, FUnknown* context);
};
struct IPluginFactory3 {
  const IPluginFactory3Vtbl* lpVtbl;
};

struct IBStream;
// Implemented by the host and used by the module to save and load its state. The result pointers
// of read, write and seek are optional in VST 3, so an implementation must accept null there.
struct IBStreamVtbl {
  TARVIK_ABI_FUNKNOWN(IBStream);
  // The count is a signed 32-bit number, so larger data has to go through in pieces. Compare
  // numBytesRead with the request, since fewer bytes may arrive at the end of the stream.
  tresult (*read)(IBStream* self, void* buffer, int32 numBytes, int32* numBytesRead);
  tresult (*write)(IBStream* self, void* buffer, int32 numBytes, int32* numBytesWritten);
  // mode is one of the kIBSeek... values and says what pos is relative to. In a stream of 100
  // bytes, pos = -4 with kIBSeekEnd leads to position 96.
  tresult (*seek)(IBStream* self, int64 pos, int32 mode, int64* result);
  tresult (*tell)(IBStream* self, int64* pos);
};
struct IBStream {
  const IBStreamVtbl* lpVtbl;
};

struct IComponent;
// Slots 3 and 4 are those of IPluginBase; the component's own functions start at slot 5.
struct IComponentVtbl {
  TARVIK_ABI_FUNKNOWN(IComponent);
  tresult (*initialize)(IComponent* self, FUnknown* context);
  tresult (*terminate)(IComponent* self);
  // Writes 16 raw bytes to classId, without a terminator; the caller provides the space.
  tresult (*getControllerClassId)(IComponent* self, char* classId);
  tresult (*setIoMode)(IComponent* self, IoMode mode);
  // Returns the count itself, not a tresult. Returning kInvalidArgument here would be read as two
  // buses, so answer 0 for a type or direction that has none.
  int32 (*getBusCount)(IComponent* self, MediaType type, BusDirection dir);
  tresult (*getBusInfo)(IComponent* self, MediaType type, BusDirection dir, int32 index, BusInfo* bus);
  tresult (*getRoutingInfo)(IComponent* self, RoutingInfo* inInfo, RoutingInfo* outInfo);
  // state is a whole byte in which any nonzero value means true, so test it against 0 rather than
  // comparing it with 1.
  tresult (*activateBus)(IComponent* self, MediaType type, BusDirection dir, int32 index, TBool state);
  tresult (*setActive)(IComponent* self, TBool state);
  tresult (*setState)(IComponent* self, IBStream* state);
  tresult (*getState)(IComponent* self, IBStream* state);
};
struct IComponent {
  const IComponentVtbl* lpVtbl;
};

struct IAudioProcessor;
// Begins its own functions right after the common three slots, so it has no initialize or
// terminate. Slot 3 is setBusArrangements here but initialize in IComponent, hence the one must be
// reached from the other with queryInterface and not with a cast.
struct IAudioProcessorVtbl {
  TARVIK_ABI_FUNKNOWN(IAudioProcessor);
  // The arrays have one arrangement per bus, numIns and numOuts long. When the answer is
  // kResultFalse, the host can ask for the arrangement in force with getBusArrangement.
  tresult (*setBusArrangements)(IAudioProcessor* self, SpeakerArrangement* inputs, int32 numIns,
                                SpeakerArrangement* outputs, int32 numOuts);
  tresult (*getBusArrangement)(IAudioProcessor* self, BusDirection dir, int32 index, SpeakerArrangement* arr);
  tresult (*canProcessSampleSize)(IAudioProcessor* self, int32 symbolicSampleSize);
  // Returns a sample count, not a result code. A later change is announced with restartComponent
  // and kLatencyChanged.
  uint32 (*getLatencySamples)(IAudioProcessor* self);
  // Called while the component is inactive, ahead of setActive and setProcessing, so this is the
  // place to prepare for the sample rate and the largest block.
  tresult (*setupProcessing)(IAudioProcessor* self, ProcessSetup* setup);
  tresult (*setProcessing)(IAudioProcessor* self, TBool state);
  tresult (*process)(IAudioProcessor* self, ProcessData* data);
  // Returns kNoTail, kInfiniteTail or the number of samples the output goes on after the input
  // falls silent.
  uint32 (*getTailSamples)(IAudioProcessor* self);
};
struct IAudioProcessor {
  const IAudioProcessorVtbl* lpVtbl;
};

// What of the ProcessContext the processor reads, so that a host may leave
// the rest unset: a set of the kNeed... flags below.
struct IProcessContextRequirements;
struct IProcessContextRequirementsVtbl {
  TARVIK_ABI_FUNKNOWN(IProcessContextRequirements);
  // Returns the set itself, not a tresult. Tempo and time signature together are 0x40 | 0x80 =
  // 0xC0, and 0 asks for nothing extra.
  uint32 (*getProcessContextRequirements)(IProcessContextRequirements* self);
};
struct IProcessContextRequirements {
  const IProcessContextRequirementsVtbl* lpVtbl;
};

// The controller's table refers to both of these before their own tables appear.
struct IComponentHandler;
struct IPlugView;

struct IEditController;
struct IEditControllerVtbl {
  TARVIK_ABI_FUNKNOWN(IEditController);
  tresult (*initialize)(IEditController* self, FUnknown* context);
  tresult (*terminate)(IEditController* self);
  // Receives the state of the component, as IComponent::getState wrote it, so that the controller
  // can match its values to it. The controller's own data goes through setState and getState, and
  // the two formats must not be confused.
  tresult (*setComponentState)(IEditController* self, IBStream* state);
  tresult (*setState)(IEditController* self, IBStream* state);
  tresult (*getState)(IEditController* self, IBStream* state);
  int32 (*getParameterCount)(IEditController* self);
  // paramIndex is a position from 0 to getParameterCount() - 1, not a ParamID. The functions below
  // take the id found in ParameterInfo::id, which need not equal the index.
  tresult (*getParameterInfo)(IEditController* self, int32 paramIndex, ParameterInfo* info);
  // string points at a String128 of the caller. The type here is only a pointer, so the compiler
  // does not check the limit of 128 units including the terminator.
  tresult (*getParamStringByValue)(IEditController* self, ParamID id, ParamValue valueNormalized, char16* string);
  tresult (*getParamValueByString)(IEditController* self, ParamID id, char16* string, ParamValue* valueNormalized);
  // The conversions and getParamNormalized return the value directly, which leaves no way to
  // report an unknown id.
  ParamValue (*normalizedParamToPlain)(IEditController* self, ParamID id, ParamValue valueNormalized);
  ParamValue (*plainParamToNormalized)(IEditController* self, ParamID id, ParamValue plainValue);
  ParamValue (*getParamNormalized)(IEditController* self, ParamID id);
  // Updates the controller with a value coming from the host. It must not be sent back through
  // performEdit, or the change would circle between the two.
  tresult (*setParamNormalized)(IEditController* self, ParamID id, ParamValue value);
  tresult (*setComponentHandler)(IEditController* self, IComponentHandler* handler);
  // Returns the view itself, with a reference the caller must release, or null when there is none
  // for the name; kEditor asks for the editor.
  IPlugView* (*createView)(IEditController* self, FIDString name);
};
struct IEditController {
  const IEditControllerVtbl* lpVtbl;
};

struct IMidiMapping;
struct IMidiMappingVtbl {
  TARVIK_ABI_FUNKNOWN(IMidiMapping);
  // Answers whether a controller is mapped and, with kResultTrue, stores the parameter in id.
  // Controller numbers go up to kPitchBend, beyond the 127 of plain MIDI.
  tresult (*getMidiControllerAssignment)(IMidiMapping* self, int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                         ParamID* id);
};
struct IMidiMapping {
  const IMidiMappingVtbl* lpVtbl;
};

struct IUnitInfo;
struct IUnitInfoVtbl {
  TARVIK_ABI_FUNKNOWN(IUnitInfo);
  int32 (*getUnitCount)(IUnitInfo* self);
  // Units and program lists are enumerated by index, but the other functions take the ids found in
  // UnitInfo and ProgramListInfo.
  tresult (*getUnitInfo)(IUnitInfo* self, int32 unitIndex, UnitInfo* info);
  int32 (*getProgramListCount)(IUnitInfo* self);
  tresult (*getProgramListInfo)(IUnitInfo* self, int32 listIndex, ProgramListInfo* info);
  tresult (*getProgramName)(IUnitInfo* self, ProgramListID listId, int32 programIndex, char16* name);
  tresult (*getProgramInfo)(IUnitInfo* self, ProgramListID listId, int32 programIndex, const char* attributeId,
                            char16* attributeValue);
  // A yes-or-no answer as a tresult: kResultTrue, which is 0, means yes.
  tresult (*hasProgramPitchNames)(IUnitInfo* self, ProgramListID listId, int32 programIndex);
  tresult (*getProgramPitchName)(IUnitInfo* self, ProgramListID listId, int32 programIndex, int16 midiPitch,
                                 char16* name);
  UnitID (*getSelectedUnit)(IUnitInfo* self);
  tresult (*selectUnit)(IUnitInfo* self, UnitID unitId);
  tresult (*getUnitByBus)(IUnitInfo* self, MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                          UnitID* unitId);
  // listOrUnitId carries either a ProgramListID or a UnitID. Both are int32, so the compiler
  // cannot tell them apart.
  tresult (*setUnitProgramData)(IUnitInfo* self, int32 listOrUnitId, int32 programIndex, IBStream* data);
};
struct IUnitInfo {
  const IUnitInfoVtbl* lpVtbl;
};

struct IPlugFrame;
struct IPlugViewVtbl {
  TARVIK_ABI_FUNKNOWN(IPlugView);
  // type is a C string such as kPlatformTypeX11EmbedWindowID. Compare the characters, since the
  // caller's copy has another address.
  tresult (*isPlatformTypeSupported)(IPlugView* self, FIDString type);
  // For kPlatformTypeX11EmbedWindowID, parent is not an address but the X11 window id stored in
  // the pointer, so it must not be dereferenced.
  tresult (*attached)(IPlugView* self, void* parent, FIDString type);
  tresult (*removed)(IPlugView* self);
  tresult (*onWheel)(IPlugView* self, float distance);
  tresult (*onKeyDown)(IPlugView* self, char16 key, int16 keyCode, int16 modifiers);
  tresult (*onKeyUp)(IPlugView* self, char16 key, int16 keyCode, int16 modifiers);
  tresult (*getSize)(IPlugView* self, ViewRect* size);
  tresult (*onSize)(IPlugView* self, ViewRect* newSize);
  tresult (*onFocus)(IPlugView* self, TBool state);
  // The frame is where the view asks for a new size with resizeView. On Linux it is also the
  // object to query for IRunLoop, which supplies timers and descriptor events.
  tresult (*setFrame)(IPlugView* self, IPlugFrame* frame);
  tresult (*canResize)(IPlugView* self);
  // rect goes in as the size the host proposes and comes out adjusted to one the view accepts.
  tresult (*checkSizeConstraint)(IPlugView* self, ViewRect* rect);
};
struct IPlugView {
  const IPlugViewVtbl* lpVtbl;
};

struct IPlugViewContentScaleSupport;
struct IPlugViewContentScaleSupportVtbl {
  TARVIK_ABI_FUNKNOWN(IPlugViewContentScaleSupport);
  // The factor is a float passed by value, 1.0 for normal size. Declaring it as double would
  // misread the argument register, and the slot checks would not notice.
  tresult (*setContentScaleFactor)(IPlugViewContentScaleSupport* self, ScaleFactor factor);
};
struct IPlugViewContentScaleSupport {
  const IPlugViewContentScaleSupportVtbl* lpVtbl;
};

struct ITimerHandler;
struct ITimerHandlerVtbl {
  TARVIK_ABI_FUNKNOWN(ITimerHandler);
  // Returns nothing, so a handler cannot end its timer from here by a result; that takes
  // unregisterTimer.
  void (*onTimer)(ITimerHandler* self);
};
struct ITimerHandler {
  const ITimerHandlerVtbl* lpVtbl;
};

struct IEventHandler;
struct IEventHandlerVtbl {
  TARVIK_ABI_FUNKNOWN(IEventHandler);
  // fd tells which descriptor is ready when one handler is registered for several.
  void (*onFDIsSet)(IEventHandler* self, FileDescriptor fd);
};
struct IEventHandler {
  const IEventHandlerVtbl* lpVtbl;
};

// Implemented by the host and called by the controller. An edit by the user is a beginEdit, any
// number of performEdit calls and an endEdit for the same id, which lets the host record it as one
// gesture.
struct IComponentHandlerVtbl {
  TARVIK_ABI_FUNKNOWN(IComponentHandler);
  tresult (*beginEdit)(IComponentHandler* self, ParamID id);
  tresult (*performEdit)(IComponentHandler* self, ParamID id, ParamValue valueNormalized);
  tresult (*endEdit)(IComponentHandler* self, ParamID id);
  // flags is a set of the restart flags below: 0x4 | 0x8 = 0xC reports changed parameter values
  // and a changed latency in one call.
  tresult (*restartComponent)(IComponentHandler* self, int32 flags);
};
struct IComponentHandler {
  const IComponentHandlerVtbl* lpVtbl;
};

struct IComponentHandler2;
// Despite the 2 it does not extend IComponentHandler's table: slot 3 is setDirty here and
// beginEdit there. Unlike the factory versions, it needs a pointer of its own from queryInterface.
struct IComponentHandler2Vtbl {
  TARVIK_ABI_FUNKNOWN(IComponentHandler2);
  tresult (*setDirty)(IComponentHandler2* self, TBool state);
  tresult (*requestOpenEditor)(IComponentHandler2* self, FIDString name);
  // Edits made between this and finishGroupEdit belong together, so the calls must come in pairs.
  tresult (*startGroupEdit)(IComponentHandler2* self);
  tresult (*finishGroupEdit)(IComponentHandler2* self);
};
struct IComponentHandler2 {
  const IComponentHandler2Vtbl* lpVtbl;
};

struct IPlugFrameVtbl {
  TARVIK_ABI_FUNKNOWN(IPlugFrame);
  // A request to the host, which answers by calling the view's onSize; the view takes the new size
  // there.
  tresult (*resizeView)(IPlugFrame* self, IPlugView* view, ViewRect* newSize);
};
struct IPlugFrame {
  const IPlugFrameVtbl* lpVtbl;
};

struct IRunLoop;
struct IRunLoopVtbl {
  TARVIK_ABI_FUNKNOWN(IRunLoop);
  tresult (*registerEventHandler)(IRunLoop* self, IEventHandler* handler, FileDescriptor fd);
  // Names the handler but no descriptor, unlike the registration.
  tresult (*unregisterEventHandler)(IRunLoop* self, IEventHandler* handler);
  tresult (*registerTimer)(IRunLoop* self, ITimerHandler* handler, TimerInterval milliseconds);
  tresult (*unregisterTimer)(IRunLoop* self, ITimerHandler* handler);
};
struct IRunLoop {
  const IRunLoopVtbl* lpVtbl;
};

struct IParamValueQueue;
// Holds one queue per changed parameter, reached by index from 0 to getParameterCount() - 1. A
// parameter without changes in the block has no queue.
struct IParameterChangesVtbl {
  TARVIK_ABI_FUNKNOWN(IParameterChanges);
  int32 (*getParameterCount)(IParameterChanges* self);
  IParamValueQueue* (*getParameterData)(IParameterChanges* self, int32 index);
  // id is passed by address although it is only read, which is how a C++ reference argument
  // travels in this binary interface. index receives the position of the queue.
  IParamValueQueue* (*addParameterData)(IParameterChanges* self, const ParamID* id, int32* index);
};
struct IParameterChanges {
  const IParameterChangesVtbl* lpVtbl;
};

struct IParamValueQueueVtbl {
  TARVIK_ABI_FUNKNOWN(IParamValueQueue);
  ParamID (*getParameterId)(IParamValueQueue* self);
  int32 (*getPointCount)(IParamValueQueue* self);
  // Points are ordered by sampleOffset within the block, so the last one holds the value at the
  // end of the block.
  tresult (*getPoint)(IParamValueQueue* self, int32 index, int32* sampleOffset, ParamValue* value);
  tresult (*addPoint)(IParamValueQueue* self, int32 sampleOffset, ParamValue value, int32* index);
};
struct IParamValueQueue {
  const IParamValueQueueVtbl* lpVtbl;
};

struct IEventListVtbl {
  TARVIK_ABI_FUNKNOWN(IEventList);
  int32 (*getEventCount)(IEventList* self);
  // Fills an Event the caller provides. Texts and data inside it remain pointers to memory owned
  // elsewhere.
  tresult (*getEvent)(IEventList* self, int32 index, Event* e);
  tresult (*addEvent)(IEventList* self, Event* e);
};
struct IEventList {
  const IEventListVtbl* lpVtbl;
};

// ---------------------------------------------------------------------------
// Module entry points (looked up by name with dlsym).

using ModuleEntryFunc = bool (*)(void* sharedLibraryHandle);
using ModuleExitFunc = bool (*)();
using GetPluginFactoryFunc = IPluginFactory* (*)();

// ---------------------------------------------------------------------------
// Constants

// Media types, bus directions, bus types and bus flags.
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
// The number of media types, for use as a loop bound, not a type itself.
inline constexpr MediaType kNumMediaTypes = 2;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;
inline constexpr uint32 kDefaultActive = 1;
inline constexpr uint32 kIsControlVoltage = 2;

// I/O modes, process modes, sample sizes, tails.
inline constexpr int32 kSimple = 0;
inline constexpr int32 kAdvanced = 1;
inline constexpr int32 kOfflineProcessing = 2;
// Process modes are a different set from the I/O modes above although the values overlap:
// kOfflineProcessing and kOffline are both 2. One goes to setIoMode, the other into processMode.
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;
inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;
inline constexpr uint32 kNoTail = 0;
// The largest uint32, so test for it before doing arithmetic: adding 1 wraps to 0, which is
// kNoTail.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// Texts.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
// Has 26 characters and so fits the 32 bytes of the category field with its terminator.
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char* kEditor = "editor";

// Units and program lists.
inline constexpr UnitID kRootUnitId = 0;
// 0 is a real id, the root unit, so "none" has to be -1 here and for program lists.
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
// Lies above kMaxParamId, so it cannot collide with a valid parameter id.
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr ParamID kMaxParamId = 0x7FFFFFFFu;

// Speaker arrangements.
inline constexpr SpeakerArrangement kEmpty = 0;
// Each set bit of an arrangement is one speaker, so the number of bits is the channel count. Mono
// is a speaker of its own at bit 19, not the left half of kStereo.
inline constexpr SpeakerArrangement kMono = 0x80000;
inline constexpr SpeakerArrangement kStereo = 0x3;
inline constexpr SpeakerArrangement k40Music = 0x33;
inline constexpr SpeakerArrangement k50 = 0x37;
// Six bits, so six channels. k50 is the same set without bit 0x8, and k70Music differs from
// k71Music in the same way.
inline constexpr SpeakerArrangement k51 = 0x3F;
inline constexpr SpeakerArrangement k70Music = 0x637;
inline constexpr SpeakerArrangement k71Music = 0x63F;

// ProcessContext state bits.
inline constexpr uint32 kPlaying = 0x2;
// Says that looping is switched on. Whether cycleStartMusic and cycleEndMusic are filled in is a
// separate question, answered by kCycleValid.
inline constexpr uint32 kCycleActive = 0x4;
inline constexpr uint32 kRecording = 0x8;
inline constexpr uint32 kSystemTimeValid = 0x100;
inline constexpr uint32 kProjectTimeMusicValid = 0x200;
inline constexpr uint32 kTempoValid = 0x400;
inline constexpr uint32 kBarPositionValid = 0x800;
inline constexpr uint32 kCycleValid = 0x1000;
inline constexpr uint32 kTimeSigValid = 0x2000;
inline constexpr uint32 kSmpteValid = 0x4000;
inline constexpr uint32 kClockValid = 0x8000;
inline constexpr uint32 kContTimeValid = 0x20000;
inline constexpr uint32 kChordValid = 0x40000;

// IProcessContextRequirements flags: the ProcessContext fields asked for.
// The project time in samples and the sample rate come without asking.
inline constexpr uint32 kNeedSystemTime = 1u << 0;
inline constexpr uint32 kNeedContinousTimeSamples = 1u << 1;
inline constexpr uint32 kNeedProjectTimeMusic = 1u << 2;
inline constexpr uint32 kNeedBarPositionMusic = 1u << 3;
inline constexpr uint32 kNeedCycleMusic = 1u << 4;
inline constexpr uint32 kNeedSamplesToNextClock = 1u << 5;
// Not interchangeable with the state bits: tempo is 0x40 here but kTempoValid is 0x400.
inline constexpr uint32 kNeedTempo = 1u << 6;
inline constexpr uint32 kNeedTimeSignature = 1u << 7;
inline constexpr uint32 kNeedChord = 1u << 8;
inline constexpr uint32 kNeedFrameRate = 1u << 9;
// Asks for the transport bits in state: kPlaying, kCycleActive and kRecording.
inline constexpr uint32 kNeedTransportState = 1u << 10;

// Event types and flags.
inline constexpr uint16 kNoteOnEvent = 0;
inline constexpr uint16 kNoteOffEvent = 1;
inline constexpr uint16 kDataEvent = 2;
inline constexpr uint16 kPolyPressureEvent = 3;
inline constexpr uint16 kNoteExpressionValueEvent = 4;
inline constexpr uint16 kNoteExpressionTextEvent = 5;
inline constexpr uint16 kChordEventType = 6;
inline constexpr uint16 kScaleEventType = 7;
inline constexpr uint16 kNoteExpressionIntValueEvent = 8;
// Far away from the other types and the largest uint16, so an event type must not be used as an
// array index without a range check.
inline constexpr uint16 kLegacyMIDICCOutEvent = 0xFFFF;
inline constexpr uint16 kIsLive = 0x1;

// Parameter flags.
inline constexpr int32 kCanAutomate = 0x1;
// Parameter flags combine: kCanAutomate | kIsList is 0x9.
inline constexpr int32 kIsReadOnly = 0x2;
inline constexpr int32 kIsWrapAround = 0x4;
inline constexpr int32 kIsList = 0x8;
inline constexpr int32 kIsHidden = 0x10;
inline constexpr int32 kIsProgramChange = 0x8000;
inline constexpr int32 kIsBypass = 0x10000;

// Restart flags.
inline constexpr int32 kReloadComponent = 0x1;
inline constexpr int32 kIoChanged = 0x2;
inline constexpr int32 kParamValuesChanged = 0x4;
inline constexpr int32 kLatencyChanged = 0x8;
inline constexpr int32 kParamTitlesChanged = 0x10;
// Tells the host to ask getMidiControllerAssignment again.
inline constexpr int32 kMidiCCAssignmentChanged = 0x20;

// Factory flags and cardinality.
inline constexpr int32 kNoFlags = 0;
inline constexpr int32 kClassesDiscardable = 0x1;
inline constexpr int32 kComponentNonDiscardable = 0x8;
inline constexpr int32 kUnicode = 0x10;
// The largest int32, used as a cardinality and not as a flag.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
// The interface version the declarations in this file follow, as class
// records report it.
inline constexpr const char* kSDKVersionString = "VST 3.7.0";

// Stream seek modes.
inline constexpr int32 kIBSeekSet = 0;
// The three values match SEEK_SET, SEEK_CUR and SEEK_END on Linux.
inline constexpr int32 kIBSeekCur = 1;
inline constexpr int32 kIBSeekEnd = 2;

// MIDI controller numbers: 0..127 plus aftertouch and pitch bend.
inline constexpr CtrlNumber kAfterTouch = 128;
inline constexpr CtrlNumber kPitchBend = 129;
// One past the last number, so a loop over all controllers runs from 0 to 129.
inline constexpr CtrlNumber kCountCtrlNumber = 130;

// ---------------------------------------------------------------------------
// Layout checks.

static_assert(sizeof(void*) == 8);
// The widths on which the record offsets and signatures rest.
static_assert(sizeof(TBool) == 1 && sizeof(char16) == 2 && sizeof(tresult) == 4);
static_assert(sizeof(String128) == 256);

static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
              offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, cardinality) == 16 &&
              offsetof(PClassInfo2, category) == 20 && offsetof(PClassInfo2, name) == 52 &&
              offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120 &&
              offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312 &&
              offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, cardinality) == 16 &&
              offsetof(PClassInfoW, category) == 20 && offsetof(PClassInfoW, name) == 52 &&
              offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, subCategories) == 184 &&
              offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, version) == 440 &&
              offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
// The jump from 8 to 16 covers maxSamplesPerBlock and 4 bytes of padding.
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, outputs) == 32 && offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 && offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 && offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(Chord) == 4 && alignof(Chord) == 2 && sizeof(FrameRate) == 8);
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, projectTimeSamples) == 16 && offsetof(ProcessContext, continousTimeSamples) == 32 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, barPositionMusic) == 48 &&
              offsetof(ProcessContext, cycleStartMusic) == 56 && offsetof(ProcessContext, cycleEndMusic) == 64 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, timeSigDenominator) == 84 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
// Together with the next check this pins the different order of velocity and tuning in the two
// note events.
static_assert(sizeof(NoteOnEvent) == 20 && offsetof(NoteOnEvent, velocity) == 8 && offsetof(NoteOnEvent, noteId) == 16);
static_assert(sizeof(NoteOffEvent) == 16 && offsetof(NoteOffEvent, velocity) == 4 && offsetof(NoteOffEvent, tuning) == 12);
static_assert(sizeof(DataEvent) == 16 && sizeof(PolyPressureEvent) == 12);
static_assert(sizeof(NoteExpressionValueEvent) == 16 && sizeof(NoteExpressionTextEvent) == 24 &&
              offsetof(NoteExpressionTextEvent, text) == 16 && sizeof(NoteExpressionIntValueEvent) == 16);
static_assert(sizeof(ChordEvent) == 16 && sizeof(ScaleEvent) == 16 && offsetof(ScaleEvent, text) == 8 &&
              sizeof(LegacyMIDICCOutEvent) == 4);
static_assert(sizeof(Event) == 48 && offsetof(Event, sampleOffset) == 4 && offsetof(Event, ppqPosition) == 8 &&
              offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24);
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, unitId) == 784 &&
              offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, name) == 8 && offsetof(UnitInfo, programListId) == 264);

// Works because a table holds nothing but function pointers of equal size, without padding:
// IComponentVtbl has 112 bytes, so 112 / 8 = 14 slots. The count reveals an added or dropped slot
// but not two swapped ones, which is why some offsets are checked as well.
template <class Vtbl>
constexpr size_t SlotCount() {
  return sizeof(Vtbl) / sizeof(void*);
}
static_assert(SlotCount<FUnknownVtbl>() == 3 && SlotCount<IPluginBaseVtbl>() == 5);
static_assert(SlotCount<IPluginFactoryVtbl>() == 7 && SlotCount<IComponentVtbl>() == 14);
static_assert(SlotCount<IPluginFactory2Vtbl>() == 8 && SlotCount<IPluginFactory3Vtbl>() == 10);
// The additions of versions 2 and 3 must come after the seven slots of the first factory table, at
// indices 7, 8 and 9.
static_assert(offsetof(IPluginFactory3Vtbl, getClassInfo2) == 7 * 8 &&
              offsetof(IPluginFactory3Vtbl, getClassInfoUnicode) == 8 * 8 &&
              offsetof(IPluginFactory3Vtbl, setHostContext) == 9 * 8);
static_assert(SlotCount<IAudioProcessorVtbl>() == 11 && SlotCount<IEditControllerVtbl>() == 18);
static_assert(SlotCount<IProcessContextRequirementsVtbl>() == 4 &&
              offsetof(IProcessContextRequirementsVtbl, getProcessContextRequirements) == 3 * 8);
static_assert(kNeedTempo == 0x40 && kNeedTimeSignature == 0x80 && kNeedTransportState == 0x400);
static_assert(SlotCount<IMidiMappingVtbl>() == 4 && SlotCount<IUnitInfoVtbl>() == 15);
static_assert(SlotCount<IPlugViewVtbl>() == 15 && SlotCount<IPlugViewContentScaleSupportVtbl>() == 4);
static_assert(SlotCount<ITimerHandlerVtbl>() == 4 && SlotCount<IEventHandlerVtbl>() == 4);
static_assert(SlotCount<IBStreamVtbl>() == 7 && SlotCount<IComponentHandlerVtbl>() == 7);
static_assert(SlotCount<IComponentHandler2Vtbl>() == 7 && SlotCount<IPlugFrameVtbl>() == 4);
static_assert(SlotCount<IRunLoopVtbl>() == 7 && SlotCount<IParameterChangesVtbl>() == 6);
static_assert(SlotCount<IParamValueQueueVtbl>() == 7 && SlotCount<IEventListVtbl>() == 6);
// A few slot positions that a shifted declaration would move.
static_assert(offsetof(IComponentVtbl, getState) == 13 * 8 && offsetof(IComponentVtbl, setActive) == 11 * 8);
// Three common slots and six functions come before process, which makes it index 9.
static_assert(offsetof(IAudioProcessorVtbl, process) == 9 * 8);
// createView is the last of 18 slots, so an extra or lost slot anywhere before it moves this
// offset.
static_assert(offsetof(IEditControllerVtbl, createView) == 17 * 8 && offsetof(IEditControllerVtbl, setParamNormalized) == 15 * 8);
static_assert(offsetof(IUnitInfoVtbl, setUnitProgramData) == 14 * 8);
static_assert(offsetof(IPlugViewVtbl, checkSizeConstraint) == 14 * 8);

}  // namespace tarvik::vst3::abi
