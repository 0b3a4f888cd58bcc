/*
 * Runs a real mosquitto as a child process for the tests. The constructor fills a private folder
 * with passwords, an ACL, certificates if asked for, and a configuration, then picks free ports
 * and tries to start, choosing new ports if they turn out to be taken. TryStart judges the start
 * by the broker's log as well as its port, so the log is only ever appended to. pid_ is the shared
 * state: it is negative when no child is left to end, and Stop and TryStart both keep to that.
 */
#include "test_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; Spawn passes it on so that children inherit the
// environment.
extern char** environ;

namespace kolvar::gateway::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Binds to port 0, so the kernel picks a free port, and reads back which one. Closing the socket
// gives the port up again, so another program can take it before the broker does; the
// constructor's retry covers that.
int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t length = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  close(s);
  return ntohs(a.sin_port);
}

// Tells only that something listens on the port, not what, which is why TryStart reads the log
// too.
bool Accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Starts a program with no input and with its output and errors appended to the log. The caller
// has to reap the returned pid with waitpid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The actions run in the order they were added, so this must follow the opening of 1; before it,
  // errors would go to the test's own output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // argv needs writable strings, so the arguments are copied; the copy must not change once its
  // pointers are taken.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument has to be a path to the program.
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ),
            0)
      << args[0];
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Returns the exit code, or -1 when a signal ended the program, so comparing with 0 catches both
// kinds of failure.
int RunToEnd(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = Spawn(args, log);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
  }
  // Set explicitly because the mode a new file gets from the stream depends on the umask. The
  // block above has closed the file by now.
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/kolvar-gateway-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  // After a failure the path names a folder that should not exist, so later writes fail visibly.
  // EXPECT is used because ASSERT returns, which a constructor does not allow.
  path_ = made != nullptr ? made : "/nonexistent";
}

TempDir::~TempDir() {
  // With an error code remove_all reports trouble instead of throwing, and a destructor must not
  // throw.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A CA, and a certificate from it for 127.0.0.1, with elliptic-curve keys
// that take no time to make.
void MakeCertificates(const std::string& dir) {
  const std::string log = dir + "/openssl.log";
  const std::vector<std::string> ec = {
      "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  // With -x509 req writes a self-signed certificate instead of a request. The CA comes first
  // because its key signs the server's certificate below.
  std::vector<std::string> ca = {KOLVAR_OPENSSL, "req", "-x509"};
  ca.insert(ca.end(), ec.begin(), ec.end());
  ca.insert(ca.end(), {"-keyout", dir + "/ca.key", "-out", dir + "/ca.crt",
                       "-days", "2", "-subj", "/CN=Kolvar test CA"});
  ASSERT_EQ(RunToEnd(ca, log), 0) << "openssl cannot make a CA";
  std::vector<std::string> request = {KOLVAR_OPENSSL, "req"};
  request.insert(request.end(), ec.begin(), ec.end());
  request.insert(request.end(),
                 {"-keyout", dir + "/server.key", "-out", dir + "/server.csr",
                  "-subj", "/CN=127.0.0.1"});
  ASSERT_EQ(RunToEnd(request, log), 0) << "openssl cannot make a request";
  // Clients match an address against the subject alternative name. It is given at signing, since
  // x509 does not by default take extensions over from a request.
  WriteFile(dir + "/server.ext", "subjectAltName=IP:127.0.0.1\n", 0600);
  ASSERT_EQ(
      RunToEnd({KOLVAR_OPENSSL, "x509", "-req", "-in", dir + "/server.csr",
                "-CA", dir + "/ca.crt", "-CAkey", dir + "/ca.key",
                "-CAcreateserial", "-out", dir + "/server.crt", "-days", "2",
                "-extfile", dir + "/server.ext"},
               log),
      0)
      << "openssl cannot sign the certificate";
}

TestBroker::TestBroker(bool tls, int bridge_to) {
  const std::string passwords = dir() + "/passwords";
  bool first = true;
  for (const User& user : {kGatewayUser, kOperator, kReader, kBridge}) {
    std::vector<std::string> args = {KOLVAR_MOSQUITTO_PASSWD, "-b"};
    // Only the first call may pass -c: it starts the file anew, so repeating it would leave just
    // the last user.
    if (first) args.push_back("-c");  // creates the file
    first = false;
    args.insert(args.end(), {passwords, user.name, user.password});
    EXPECT_EQ(RunToEnd(args, dir() + "/passwd.log"), 0)
        << "mosquitto_passwd failed for " << user.name;
  }
  // Topic lines belong to the user line above them, and the names must match the User constants. A
  // + stands for exactly one level, so kolvar/+/command covers any one scale's commands.
  WriteFile(dir() + "/acl",
            "user gateway\n"
            "topic write kolvar/+/reading\n"
            "topic write kolvar/+/state\n"
            "topic write kolvar/+/event\n"
            "topic write kolvar/+/reply/#\n"
            "topic write kolvar/+/gateway\n"
            "topic write kolvar/.gateways/#\n"
            "topic read kolvar/+/command\n"
            "\n"
            "user operator\n"
            "topic read kolvar/#\n"
            "topic write kolvar/+/command\n"
            "\n"
            "user reader\n"
            "topic read kolvar/+/reading\n"
            "topic read kolvar/+/state\n"
            "topic read kolvar/+/event\n"
            "topic read kolvar/+/gateway\n"
            "topic read kolvar/.gateways/#\n"
            "\n"
            "user bridge\n"
            "topic readwrite kolvar/#\n",
            0600);
  // The bridge tells the other broker it is one (try_private), so neither
  // sends a message back where it came from.
  const std::string bridge =
      bridge_to == 0 ? ""
                     : "connection bridge-" + std::to_string(bridge_to) +
                           "\naddress 127.0.0.1:" + std::to_string(bridge_to) +
                           "\nremote_username " + kBridge.name +
                           "\nremote_password " + kBridge.password +
                           "\ntopic kolvar/# both 1\n"
                           "bridge_protocol_version mqttv50\n"
                           "try_private true\n"
                           "cleansession true\n"
                           "restart_timeout 1\n";
  // Passwords, ACL and certificates do not depend on the ports, so they are made once; only
  // mosquitto.conf is written again at each attempt.
  if (tls) MakeCertificates(dir());
  // A port found free may be another program's by the time the broker
  // binds it, when tests run side by side: then other ports are taken.
  for (int attempt = 1;; ++attempt) {
    port_ = FreeLoopbackPort();
    std::string tls_listener;
    if (tls) {
      tls_port_ = FreeLoopbackPort();
      // The certificate options apply to the listener line above them, so this block goes after
      // the plain listener's settings.
      tls_listener = "listener " + std::to_string(tls_port_) +
                     " 127.0.0.1\n"
                     "cafile " +
                     dir() +
                     "/ca.crt\n"
                     "certfile " +
                     dir() +
                     "/server.crt\n"
                     "keyfile " +
                     dir() + "/server.key\n";
    }
    const passwd* me = getpwuid(geteuid());
    WriteFile(dir() + "/mosquitto.conf",
              "listener " + std::to_string(port_) + " 127.0.0.1\n" +
                  "allow_anonymous false\n"
                  "password_file " +
                  passwords + "\n" + "acl_file " + dir() + "/acl\n" +
                  "persistence false\n"
                  "set_tcp_nodelay true\n"
                  // What the tests read in its log: who connected, and
                  // who took and left which topics.
                  "log_type error\nlog_type warning\nlog_type notice\n"
                  "log_type information\nlog_type subscribe\n"
                  "log_type unsubscribe\n"
                  // Run as root, it would drop to a user that cannot read
                  // this folder.
                  "user " +
                  std::string(me != nullptr ? me->pw_name : "root") + "\n" +
                  tls_listener + bridge,
              0600);
    // True also when the broker ran but took no connections in time; that has already been
    // recorded as a failure, and new ports would not help.
    if (TryStart()) return;
    if (attempt == 5) {
      ADD_FAILURE() << "mosquitto finds its ports taken:\n" << Log();
      return;
    }
  }
}

// The body runs before the members are destroyed, so the broker has ended by the time its folder
// is removed.
TestBroker::~TestBroker() { Stop(); }

// Uses the configuration already written, so the port stays the one clients know; unlike the
// constructor it tries no other. Call Stop first.
void TestBroker::Start() {
  const bool started = TryStart();
  ASSERT_TRUE(started) << "mosquitto cannot have its port again:\n" << Log();
}

bool TestBroker::TryStart() {
  EXPECT_LT(pid_, 0) << "the broker runs already";
  // The log keeps the lines of earlier runs. If they fill 800 bytes, the searches below begin at
  // 800 and cannot take an old "running" for the new one.
  const std::size_t logged = Log().size();
  pid_ = Spawn({KOLVAR_MOSQUITTO, "-c", dir() + "/mosquitto.conf"},
               dir() + "/mosquitto.log");
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // Running once it says so: a port that answers may be another
  // program's.
  while (Log().find(" running", logged) == std::string::npos ||
         !Accepts(port_)) {
    int status = 0;
    // 0 means that the child still runs. Anything else means there is no child left to wait for,
    // so pid_ is cleared and Stop will not signal a pid that may since belong to another process.
    if (waitpid(pid_, &status, WNOHANG) != 0) {
      pid_ = -1;
      const bool taken =
          Log().find("Address already in use", logged) != std::string::npos;
      // A taken port is an expected reason to end, and the caller decides what follows; any other,
      // such as a bad configuration, fails the test here.
      EXPECT_TRUE(taken) << "mosquitto ended at its start:\n" << Log();
      return false;
    }
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "mosquitto takes no connections:\n" << Log();
      return true;  // Stop ends it
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Does nothing when no broker runs, so a test may stop it and leave the destructor to call this
// again. Waiting for the exit means that the process has let go of its port on return.
void TestBroker::Stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Reads the whole file afresh each time. Before the first start there is no file, and the result
// is empty.
std::string TestBroker::Log() const {
  std::ifstream in(dir() + "/mosquitto.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kolvar::gateway::testing
