/*
 * Builds error records and searches their causes. New, Wrap and WrapAll fill a fresh record and
 * then hand it over as a pointer to const, so copies of an Error share one record. Join goes
 * through WrapAll, which lets Is find each joined part by the same depth-first search.
 */
#include "base/error.h"

namespace base {

namespace {
// Text returns a reference, so an empty Error needs a string that outlives the call.
const std::string& emptyText() {
  static const std::string empty;
  return empty;
}
const std::vector<Error>& noCauses() {
  static const std::vector<Error> none;
  return none;
}
}  // namespace

Error Error::New(std::string text) {
  auto d = std::make_shared<Data>();
  d->text = std::move(text);
  return Error(std::move(d));
}

Error Error::Wrap(std::string text, Error cause) {
  auto d = std::make_shared<Data>();
  d->text = std::move(text);
  // Empty causes are left out, so Causes holds real errors only.
  if (cause) d->causes.push_back(std::move(cause));
  return Error(std::move(d));
}

Error Error::WrapAll(std::string text, std::vector<Error> causes) {
  auto d = std::make_shared<Data>();
  d->text = std::move(text);
  for (Error& c : causes) {
    if (c) d->causes.push_back(std::move(c));
  }
  return Error(std::move(d));
}

const std::string& Error::Text() const noexcept { return d_ ? d_->text : emptyText(); }

const std::vector<Error>& Error::Causes() const noexcept { return d_ ? d_->causes : noCauses(); }

Error Error::Unwrap() const {
  if (!d_ || d_->causes.empty()) return Error();
  return d_->causes.front();
}

bool Is(const Error& err, const Error& target) {
  // An empty error matches only another empty one.
  if (!err || !target) return err == target;
  if (err == target) return true;
  for (const Error& c : err.Causes()) {
    if (Is(c, target)) return true;
  }
  return false;
}

Error Join(const std::vector<Error>& errs) {
  std::vector<Error> kept;
  for (const Error& e : errs) {
    if (e) kept.push_back(e);
  }
  if (kept.empty()) return Error();
  std::string text;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) text += '\n';
    text += kept[i].Text();
  }
  return Error::WrapAll(std::move(text), std::move(kept));
}

Error Join(std::initializer_list<Error> errs) { return Join(std::vector<Error>(errs)); }

}  // namespace base
