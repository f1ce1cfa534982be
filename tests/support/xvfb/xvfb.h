// A private X server for tests.
//
//   auto server = tests::xvfb::Server::Must();          // 1024x768x24
//   setenv("DISPLAY", server->Display().c_str(), 1);
//
// Start launches Xvfb on a display number it picks itself, waits until the
// server accepts connections and stops it again when the Server is destroyed.
// Must throws when the server cannot be started, so a test that needs it fails
// (it is never skipped).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace tests::xvfb {

struct Options {
  int Width = 1024;
  int Height = 768;
  int Depth = 24;
};

class Server {
 public:
  // extra holds more arguments for Xvfb, for example {"-extension", "MIT-SHM"}.
  static std::expected<std::unique_ptr<Server>, std::string> Start(Options opts = {},
                                                                   const std::vector<std::string>& extra = {});
  // Start, or throw std::runtime_error with the reason.
  static std::unique_ptr<Server> Must(Options opts = {}, const std::vector<std::string>& extra = {});

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // The DISPLAY value of the server, for example ":3".
  const std::string& Display() const { return display_; }
  int Number() const { return number_; }

 private:
  Server(int pid, int number);
  int pid_;
  int number_;
  std::string display_;
};

}  // namespace tests::xvfb
