/*
 * Turns failures into text with a call stack. Panic throws a Fault, whose constructor captures the
 * stack before unwinding starts. DescribeCurrentException sorts the exception being handled by
 * type, and LogPanic formats that description and passes it to WriteStderr.
 */
#include "base/fault.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <new>
#include <typeinfo>

#include "base/format.h"
#include "base/log.h"

namespace base {

namespace {

std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status == 0 && out) {
    std::string s(out);
    // The demangler allocates its result with malloc, so it is released with free.
    std::free(out);
    return s;
  }
  return name;
}

}  // namespace

std::string StackTrace(int skip) {
  void* frames[64];
  int n = backtrace(frames, 64);
  std::string out;
  // Frame 0 is StackTrace itself, hence the extra 1. The Fault constructor passes 1 to leave
  // itself out too.
  for (int i = skip + 1; i < n; ++i) {
    Dl_info info{};
    std::string line = "\t";
    if (dladdr(frames[i], &info) && info.dli_sname) {
      line += demangle(info.dli_sname);
      line += Format("+0x%x", static_cast<uint64_t>(static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_saddr)));
    } else {
      line += Format("%v", static_cast<const void*>(frames[i]));
    }
    if (info.dli_fname) {
      line += " (";
      line += info.dli_fname;
      line += ")";
    }
    out += line;
    out += '\n';
  }
  if (!out.empty()) out.pop_back();
  return out;
}

Fault::Fault(std::string message, Error cause)
    : message_(std::move(message)), cause_(std::move(cause)), stack_(StackTrace(1)) {}

void Panic(std::string message) { throw Fault(std::move(message)); }

void Panic(const Error& err) { throw Fault(err ? err.Text() : std::string("<nil>"), err); }

CaughtFailure DescribeCurrentException() {
  CaughtFailure f;
  std::exception_ptr ep = std::current_exception();
  if (!ep) {
    f.description = "unknown failure";
    f.stack = StackTrace(1);
    return f;
  }
  // Rethrowing lets the catch clauses identify the type. Fault and bad_alloc must stand before
  // std::exception, their base, because the first matching clause wins.
  try {
    std::rethrow_exception(ep);
  } catch (const Fault& e) {
    f.description = e.Message();
    f.stack = e.Stack();
  } catch (const std::bad_alloc&) {
    f.description = "out of memory";
    f.stack = StackTrace(1);
  } catch (const std::exception& e) {
    f.description = demangle(typeid(e).name()) + ": " + e.what();
    f.stack = StackTrace(1);
  } catch (...) {
    std::type_info* t = abi::__cxa_current_exception_type();
    f.description = t ? "exception of type " + demangle(t->name()) : "unknown failure";
    f.stack = StackTrace(1);
  }
  return f;
}

void LogPanic(std::string_view entry) noexcept {
  try {
    CaughtFailure f = DescribeCurrentException();
    WriteStderr(Format("tarvik: panic in %s: %v\n%s\n", entry, f.description, f.stack));
  } catch (...) {
    // Building the full message may itself have thrown, for instance when memory is short. These
    // pieces need no allocation, and nothing may escape a noexcept function.
    WriteStderr("tarvik: panic in ");
    WriteStderr(entry);
    WriteStderr("\n");
  }
}

}  // namespace base
