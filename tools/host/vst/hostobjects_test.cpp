// The host objects as a plug-in calls them: through their function tables.
#include <gtest/gtest.h>

#include "tools/host/vst/hostobjects.h"

namespace tools::host {
namespace {

TEST(MemoryStream, ReadsWritesAndSeeksLikeAHostStream) {
  MemoryStream s;
  abi::IBStream* st = s.Stream();
  uint8_t data[] = {1, 2, 3, 4, 5};
  abi::int32 n = -1;
  ASSERT_EQ(st->lpVtbl->write(st, data, 5, &n), abi::kResultOk);
  // The write leaves the position at 5, behind the last byte, so the read below needs the seek
  // first.
  EXPECT_EQ(n, 5);
  abi::int64 pos = -1;
  ASSERT_EQ(st->lpVtbl->seek(st, 1, abi::kIBSeekSet, &pos), abi::kResultOk);
  EXPECT_EQ(pos, 1);
  uint8_t buf[8] = {};
  // A read past the end delivers what there is and says how much.
  ASSERT_EQ(st->lpVtbl->read(st, buf, 8, &n), abi::kResultOk);
  // From position 1 of 5 bytes, four remain of the eight asked for.
  EXPECT_EQ(n, 4);
  EXPECT_EQ(buf[0], 2);
  ASSERT_EQ(st->lpVtbl->read(st, buf, 8, &n), abi::kResultOk);
  // At the end a read still succeeds and reports zero bytes.
  EXPECT_EQ(n, 0);
  // Writing after a seek back overwrites in place; beyond the end it grows.
  st->lpVtbl->seek(st, -2, abi::kIBSeekEnd, nullptr);
  uint8_t more[] = {9, 9, 9};
  // The seek put the position at 5 - 2 = 3. Two bytes are overwritten and the third extends the
  // data to six.
  st->lpVtbl->write(st, more, 3, nullptr);
  EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{1, 2, 3, 9, 9, 9}));
  st->lpVtbl->tell(st, &pos);
  EXPECT_EQ(pos, 6);
  // The target would be 6 - 10 = -4, before the start.
  EXPECT_EQ(st->lpVtbl->seek(st, -10, abi::kIBSeekCur, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(st->lpVtbl->read(st, buf, -1, &n), abi::kInvalidArgument);
  EXPECT_EQ(st->lpVtbl->seek(st, 0, 7, nullptr), abi::kInvalidArgument);
}

TEST(MemoryStream, AnswersItsInterfacesWithAReference) {
  MemoryStream s;
  abi::IBStream* st = s.Stream();
  void* obj = nullptr;
  ASSERT_EQ(st->lpVtbl->queryInterface(st, abi::IBStream_iid.data(), &obj), abi::kResultOk);
  EXPECT_EQ(obj, st);
  // One reference belongs to the owner and one came from the query.
  EXPECT_EQ(s.refs.load(), 2u);
  st->lpVtbl->release(st);
  EXPECT_EQ(st->lpVtbl->queryInterface(st, abi::IPlugView_iid.data(), &obj), abi::kNoInterface);
  // The failed query must clear the pointer that the earlier one had filled.
  EXPECT_EQ(obj, nullptr);
}

TEST(ParameterChanges, GroupsPointsPerParameterAndReusesQueues) {
  ParameterChanges pc;
  abi::IParameterChanges* c = pc.Changes();
  pc.Add(3, 0, 0.25);
  pc.Add(5, 10, 0.5);
  // The second point for id 3 joins the first in queue 0, so there are two queues for three
  // points.
  pc.Add(3, 64, 0.75);
  ASSERT_EQ(c->lpVtbl->getParameterCount(c), 2);
  abi::IParamValueQueue* q = c->lpVtbl->getParameterData(c, 0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->lpVtbl->getParameterId(q), 3u);
  ASSERT_EQ(q->lpVtbl->getPointCount(q), 2);
  abi::int32 offset = 0;
  double value = 0;
  ASSERT_EQ(q->lpVtbl->getPoint(q, 1, &offset, &value), abi::kResultOk);
  EXPECT_EQ(offset, 64);
  EXPECT_EQ(value, 0.75);
  // Two points occupy indices 0 and 1, so index 2 is the first one out of range.
  EXPECT_EQ(q->lpVtbl->getPoint(q, 2, &offset, &value), abi::kResultFalse);
  EXPECT_EQ(c->lpVtbl->getParameterData(c, 2), nullptr);

  // addParameterData gives an existing queue back.
  abi::ParamID id = 5;
  abi::int32 index = -1;
  abi::IParamValueQueue* q5 = c->lpVtbl->addParameterData(c, &id, &index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(q5, c->lpVtbl->getParameterData(c, 1));

  pc.Clear();
  EXPECT_EQ(c->lpVtbl->getParameterCount(c), 0);
  // The new id takes slot 0, which served id 3 before. Its old two points must be gone, leaving a
  // count of 1.
  pc.Add(7, 1, 1.0);
  abi::IParamValueQueue* reused = c->lpVtbl->getParameterData(c, 0);
  EXPECT_EQ(reused, q) << "queues are reused after Clear";
  EXPECT_EQ(reused->lpVtbl->getParameterId(reused), 7u);
  EXPECT_EQ(reused->lpVtbl->getPointCount(reused), 1);

  // One point is already stored, so the loop starts at 1 and adds the 1023 that fill the queue to
  // its capacity of 1024.
  for (int i = 1; i < ParamValueQueue::kCapacity; ++i) ASSERT_TRUE(pc.Add(7, i, 0.5));
  EXPECT_FALSE(pc.Add(7, 0, 0.5)) << "a full queue refuses more points";
}

TEST(ComponentHandler, OffersBothHandlerInterfacesOnOneCount) {
  ComponentHandler h;
  abi::IComponentHandler* ch = h.Handler();
  void* obj = nullptr;
  ASSERT_EQ(ch->lpVtbl->queryInterface(ch, abi::IComponentHandler2_iid.data(), &obj), abi::kResultOk);
  auto* ch2 = static_cast<abi::IComponentHandler2*>(obj);
  // The two interfaces have separate faces at different addresses within one object.
  EXPECT_NE(static_cast<void*>(ch2), static_cast<void*>(ch));
  EXPECT_EQ(ch2->lpVtbl->setDirty(ch2, 1), abi::kResultOk);
  ASSERT_EQ(ch2->lpVtbl->queryInterface(ch2, abi::IComponentHandler_iid.data(), &obj), abi::kResultOk);
  EXPECT_EQ(obj, ch);
  // The owner's reference plus one from each of the two queries, though these went through
  // different faces.
  EXPECT_EQ(h.refs.load(), 3u);
  ch2->lpVtbl->release(ch2);
  ch->lpVtbl->release(ch);
  // The releases above brought the count back to the owner's one, and the object goes on working.
  ch->lpVtbl->performEdit(ch, 1, 0.5);
  ch->lpVtbl->restartComponent(ch, abi::kLatencyChanged);
  EXPECT_EQ(h.edits.load(), 1);
  EXPECT_EQ(h.restartFlags.load(), abi::kLatencyChanged);
}

}  // namespace
}  // namespace tools::host
