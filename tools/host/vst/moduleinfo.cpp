/*
 * Describes a loaded module as a JSON document and lists where a stored document differs from such
 * a description. BuildModuleInfo starts from the factory information and class list that Module
 * returns, then fetches each class again by index through the wider factory interface when there
 * is one, adding the snapshot files found in the bundle. CompareModuleInfo walks two documents
 * together, with the module's own report deciding which keys and types are expected. Nothing is
 * kept between calls; the differences collect in one vector passed down the recursion.
 */
#include "tools/host/vst/moduleinfo.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>

#include "base/format.h"

namespace tools::host {

namespace {

bool isBundle(const Module& m) { return m.BundlePath().ends_with(".vst3"); }

// Snapshot pictures of a class that the bundle ships:
// Contents/Resources/Snapshots/<CID>_snapshot.png and <CID>_snapshot_<scale>x.png.
JSONArray snapshotsFor(const Module& m, const std::string& cid) {
  // Pairs sort by scale first and then by path, so the output order does not depend on readdir,
  // which promises none.
  std::vector<std::pair<double, std::string>> found;
  if (isBundle(m)) {
    const std::string rel = "Contents/Resources/Snapshots";
    // A bundle without this folder is no error: opendir returns null and the class gets an empty
    // list.
    if (DIR* d = opendir((m.BundlePath() + "/" + rel).c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        std::string prefix = cid + "_snapshot";
        if (!name.starts_with(prefix) || !name.ends_with(".png")) continue;
        // The 4 is the length of ".png". The prefix ends in "t" and the suffix starts with a dot,
        // so the two cannot overlap and the length cannot wrap below zero. What is left is empty
        // for the plain picture, or "_2x" for a scaled one.
        std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        double scale = 0;
        if (middle.empty()) {
          scale = 1;
        } else if (middle.size() > 2 && middle[0] == '_' && middle.back() == 'x') {
          // Parses what lies between the underscore and the "x": "_1.5x" gives 1.5. The number
          // must fill that whole span, so "_2ax" is skipped, and the negated comparison also drops
          // NaN.
          auto res = std::from_chars(middle.data() + 1, middle.data() + middle.size() - 1, scale);
          if (res.ec != std::errc() || res.ptr != middle.data() + middle.size() - 1 || !(scale > 0)) continue;
        } else {
          continue;
        }
        // The path is stored relative to the bundle, so the document stays valid wherever the
        // bundle is installed.
        found.emplace_back(scale, rel + "/" + name);
      }
      closedir(d);
    }
  }
  std::sort(found.begin(), found.end());
  JSONArray out;
  for (const auto& [scale, path] : found) {
    out.push_back(JSONObject{{"Scale Factor", scale}, {"Path", path}});
  }
  return out;
}

// Renders a value for a one-line message. Strings are quoted in full; other values lose one
// trailing newline and, above 60 bytes, are cut to 57 plus "...".
std::string describe(const JSONValue& v) {
  if (v.IsString()) return base::Quote(v.String());
  std::string text = PrintJSON(v);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

// Recursive step of the comparison. The type of `want` picks the branch, and a value of another
// type in `file` is reported once, without descending into it.
void compare(const JSONValue& file, const JSONValue& want, const std::string& path, std::vector<std::string>& diffs) {
  if (want.IsObject()) {
    if (!file.IsObject()) {
      diffs.push_back(base::Format("%s: file has %s, want an object", path, describe(file)));
      return;
    }
    for (const auto& [key, value] : want.Members()) {
      // At the top level the path is empty, so the key stands alone. This is why only the
      // document's own "Version" gets the looser test below: a class version arrives as
      // "Classes[0].Version" and is compared by value.
      std::string sub = path.empty() ? key : path + "." + key;
      const JSONValue* got = file.Find(key);
      if (!got) {
        diffs.push_back(base::Format("%s: missing from the file", sub));
      } else if (sub == "Version") {
        if (!got->IsString()) diffs.push_back("Version: not a string");
      } else {
        compare(*got, value, sub, diffs);
      }
    }
    // The loop above visits only the expected keys, so this second pass is needed to find extra
    // ones. Extra keys in nested objects are found when the recursion reaches them.
    for (const auto& [key, value] : file.Members()) {
      if (!want.Find(key)) diffs.push_back(base::Format("%s: unknown key", path.empty() ? key : path + "." + key));
    }
    return;
  }
  if (want.IsArray()) {
    if (!file.IsArray()) {
      diffs.push_back(base::Format("%s: file has %s, want an array", path, describe(file)));
      return;
    }
    // With different lengths the entries can't be paired reliably: one added at the front would
    // make all later ones look changed. Only the counts are reported.
    if (file.Items().size() != want.Items().size()) {
      diffs.push_back(base::Format("%s: file lists %d entries, the module reports %d", path,
                                   static_cast<int64_t>(file.Items().size()), static_cast<int64_t>(want.Items().size())));
      return;
    }
    for (size_t i = 0; i < want.Items().size(); ++i) {
      // Entries are matched by position, so the same classes in another order count as
      // differences.
      compare(file.Items()[i], want.Items()[i], base::Format("%s[%d]", path, static_cast<int64_t>(i)), diffs);
    }
    return;
  }
  // Equal means same type and same value: the string "1" does not match the number 1, and numbers
  // are compared without tolerance.
  bool same = (want.IsString() && file.IsString() && want.String() == file.String()) ||
              (want.IsNumber() && file.IsNumber() && want.Number() == file.Number()) ||
              (want.IsBool() && file.IsBool() && want.Bool() == file.Bool()) || (want.IsNull() && file.IsNull());
  if (!same) diffs.push_back(base::Format("%s: file has %s, module reports %s", path, describe(file), describe(want)));
}

}  // namespace

// Only joins the path; it does not check that the file exists or that the module came from a
// bundle directory.
std::string ModuleInfoPath(const Module& m) { return m.BundlePath() + "/Contents/Resources/moduleinfo.json"; }

std::expected<JSONValue, base::Error> BuildModuleInfo(const Module& m, std::string_view version) {
  auto info = m.Info();
  if (!info) return std::unexpected(info.error());
  auto classes = m.Classes();
  if (!classes) return std::unexpected(classes.error());

  // Each flag bit becomes a named boolean; other bits in the factory flags do not reach the
  // document.
  JSONObject flags{{"Unicode", (info->flags & abi::kUnicode) != 0},
                   {"Classes Discardable", (info->flags & abi::kClassesDiscardable) != 0},
                   {"Component Non Discardable", (info->flags & abi::kComponentNonDiscardable) != 0}};
  JSONObject factory{{"Vendor", info->vendor}, {"URL", info->url}, {"E-Mail", info->email}, {"Flags", flags}};
  // The full class record, when the factory offers it.
  auto* factory2 = static_cast<abi::IPluginFactory2*>(nullptr);
  // A successful queryInterface hands over a reference, which is given back after the loop. If the
  // interface is not offered, factory2 stays null and the basic records are used.
  if (abi::IPluginFactory* f = m.Factory()) {
    void* obj = nullptr;
    if (f->lpVtbl->queryInterface(f, abi::IPluginFactory2_iid.data(), &obj) == abi::kResultOk)
      factory2 = static_cast<abi::IPluginFactory2*>(obj);
  }
  JSONArray list;
  // A failure inside the loop is stored here rather than returned at once, so that control still
  // passes the release of factory2 below.
  base::Error failed;
  // The index serves both sources: the CID comes from entry i of Classes() and the rest from
  // getClassInfo2(i), so the two must keep the same order.
  for (size_t i = 0; i < classes->size() && !failed; ++i) {
    const ClassInfo& c = (*classes)[i];
    std::string cid = ClassIDHex(c.cid);
    if (factory2 == nullptr) {
      // Only the basic class record: the class vendor is the factory's, and
      // version, SDK version and class flags are empty.
      list.push_back(JSONObject{{"CID", cid},
                                {"Category", c.category},
                                {"Name", c.name},
                                {"Vendor", info->vendor},
                                {"Version", ""},
                                {"SDKVersion", ""},
                                {"Class Flags", 0},
                                {"Cardinality", static_cast<long long>(c.cardinality)},
                                {"Snapshots", snapshotsFor(m, cid)}});
      continue;
    }
    abi::PClassInfo2 full{};
    const abi::tresult r = factory2->lpVtbl->getClassInfo2(factory2, static_cast<int32_t>(i), &full);
    if (r != abi::kResultOk) {
      failed = base::Errorf("getClassInfo2(%d) failed with result %d", static_cast<int64_t>(i), r);
      break;
    }
    std::string vendor = FixedString(full.vendor, sizeof full.vendor);
    if (vendor.empty()) vendor = info->vendor;  // the factory's vendor applies
    JSONArray subCategories;
    const std::string subs = FixedString(full.subCategories, sizeof full.subCategories);
    // Splits at "|" and skips empty pieces. "Fx|Delay" gives "Fx" with bar at 2, then at becomes
    // 3, no further bar is found, and "Delay" runs to the end.
    for (size_t at = 0; at < subs.size();) {
      size_t bar = subs.find('|', at);
      if (bar == std::string::npos) bar = subs.size();
      if (bar > at) subCategories.push_back(subs.substr(at, bar - at));
      at = bar + 1;
    }
    list.push_back(JSONObject{{"CID", cid},
                              {"Category", FixedString(full.category, sizeof full.category)},
                              {"Name", FixedString(full.name, sizeof full.name)},
                              {"Vendor", vendor},
                              {"Version", FixedString(full.version, sizeof full.version)},
                              {"SDKVersion", FixedString(full.sdkVersion, sizeof full.sdkVersion)},
                              {"Sub Categories", subCategories},
                              {"Class Flags", static_cast<long long>(full.classFlags)},
                              {"Cardinality", static_cast<long long>(full.cardinality)},
                              {"Snapshots", snapshotsFor(m, cid)}});
  }
  // Reached on success and on failure alike; `failed` is looked at only afterwards.
  if (factory2 != nullptr) factory2->lpVtbl->release(factory2);
  if (failed) return std::unexpected(failed);
  return JSONValue(JSONObject{{"Name", m.Name()},
                              {"Version", std::string(version)},
                              {"Factory Info", factory},
                              {"Classes", list}});
}

std::vector<std::string> CompareModuleInfo(const JSONValue& document, const JSONValue& reported) {
  std::vector<std::string> diffs;
  // The empty starting path keeps top-level keys free of a leading dot. The argument order
  // matters, since the messages call the first one the file and the second one the module.
  compare(document, reported, "", diffs);
  return diffs;
}

}  // namespace tools::host
