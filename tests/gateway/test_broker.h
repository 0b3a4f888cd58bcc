// A real mosquitto for the tests, on a free loopback port, with a generated
// configuration: a password file of three users and an ACL that lets the
// gateway publish its scales, the operator command them, and the reader
// only read.
#pragma once

#include <sys/types.h>

#include <string>

namespace kolvar::gateway::testing {

struct User {
  const char* name;
  const char* password;
};
inline constexpr User kGatewayUser{"gateway", "gateway-secret"};
inline constexpr User kOperator{"operator", "operator-secret"};
inline constexpr User kReader{"reader", "reader-secret"};
// What another broker's bridge logs in as: it carries every topic of the
// scales both ways.
inline constexpr User kBridge{"bridge", "bridge-secret"};

// A private folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class TestBroker {
 public:
  // Writes the files and starts the broker. With TLS it also listens on a
  // second port with a certificate for 127.0.0.1 from a CA of its own
  // (ca.crt in its folder); the password file and the ACL hold for both.
  // With bridge_to, a port of another TestBroker, it bridges every topic
  // under kolvar/ to that broker and back, as mosquitto's bridges spread
  // topics across machines.
  explicit TestBroker(bool tls = false, int bridge_to = 0);
  ~TestBroker();
  TestBroker(const TestBroker&) = delete;
  TestBroker& operator=(const TestBroker&) = delete;

  int port() const { return port_; }
  int tls_port() const { return tls_port_; }
  std::string ca_file() const { return dir() + "/ca.crt"; }
  // A private folder for the test's files, removed with the broker.
  const std::string& dir() const { return dir_.path(); }

  // Starts it on the same port, and waits until it takes connections.
  void Start();
  // Ends it and waits for it.
  void Stop();
  // What it logged.
  std::string Log() const;

 private:
  // Starts it and waits until it runs; false when it found its port taken.
  bool TryStart();

  TempDir dir_;
  int port_ = 0;
  int tls_port_ = 0;
  pid_t pid_ = -1;
};

// Writes text to path with the given mode.
void WriteFile(const std::string& path, const std::string& text, mode_t mode);

}  // namespace kolvar::gateway::testing
