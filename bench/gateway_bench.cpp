// Many simulated scales through one gateway and one broker on loopback:
// the polls the gateway achieves against its limit of 10 a second a scale,
// its CPU, memory, descriptors and threads, and the latency from a reply
// to the published reading's arrival at a subscriber. Prints its figures
// (with --json, also one JSON line for bench/report.py, last); run it by
// hand or through ./scripts/bench:
//   build/bench/kolvar_gateway_bench [--json] [--loops N] [scales] [seconds]
// (default 1000 scales, measured for 20 seconds after every scale has
// published). Needs mosquitto; starts its own on a free loopback port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"

// Handed to posix_spawn, so that the broker and the gateway get this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::system_clock;

// Used twice: as the rate written for each scale in the gateway's configuration, and for the limit
// the result is held against. 1000 scales give 10000 polls a second.
constexpr int kPollsPerSecond = 10;

// Binding to port 0 makes the system pick an unused port, which getsockname then tells. The socket
// is closed so that the broker can bind the number itself.
int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  close(s);
  return ntohs(a.sin_port);
}

// A single attempt, dropped at once; main repeats it to learn when the broker has begun to listen.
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

// args[0] must be a path, since posix_spawn does not search PATH. The program gets an empty input
// and both its output streams go to log; a failed start ends the benchmark.
pid_t Spawn(std::vector<std::string> args, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in the order they were added, so descriptor 1 is the log by now and standard
  // error joins it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until the spawn has
  // returned. The null after them ends the list.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) !=
      0) {
    std::perror(args[0].c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void Write(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::trunc) << text;
  chmod(path.c_str(), mode);
}

// Seconds of CPU the process has used, from /proc.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The name stands in parentheses and may itself hold blanks or parentheses, so the fields are
  // counted from the last closing one.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long ticks = 0;
  // After the name: state is field 3; utime and stime are 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) {
      long value = 0;
      std::from_chars(field.data(), field.data() + field.size(), value);
      ticks += value;
    }
  }
  // Clock ticks to seconds: 250 ticks at 100 a second are 2.5.
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/status, such as VmRSS or Threads, as a number.
long StatusValue(pid_t pid, std::string_view key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon belongs to the match, so that a key does not match a longer one that begins with
    // it.
    if (line.rfind(std::string(key) + ":", 0) != 0) continue;
    std::string_view rest(line);
    rest.remove_prefix(key.size() + 1);
    // from_chars does not skip blanks by itself. "VmRSS:  5120 kB" is cut down to "5120 kB", and
    // parsing stops at the blank, giving 5120.
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
      rest.remove_prefix(1);
    }
    long value = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), value);
    return value;
  }
  return 0;
}

// "2024-05-01T12:00:00.123456Z" as a time point.
bool ParseUtc(std::string_view t, system_clock::time_point& out) {
  // The parts are read at fixed offsets, so the length must be exact: 19 characters up to the
  // seconds, a point, six digits and the Z.
  if (t.size() != 27 || t[26] != 'Z') return false;
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    std::from_chars(t.data() + at, t.data() + at + length, value);
    return value;
  };
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4.
  tm.tm_year = number(0, 4) - 1900;
  tm.tm_mon = number(5, 2) - 1;
  tm.tm_mday = number(8, 2);
  tm.tm_hour = number(11, 2);
  tm.tm_min = number(14, 2);
  tm.tm_sec = number(17, 2);
  // timegm takes the fields as UTC; mktime would take them as local time and put the zone's offset
  // into the latencies.
  out = system_clock::from_time_t(timegm(&tm)) +
        std::chrono::microseconds(number(20, 6));
  return true;
}

// Takes every reading; measures from the reply's time to its arrival. One
// client (libmosquitto reads one packet a pass) for 250 scales, each on a
// thread of its own, so that the subscriber keeps up with the gateway.
class Subscriber {
 public:
  static constexpr std::size_t kScalesAClient = 250;

  Subscriber(int port, std::size_t scales)
      : seen_(std::make_unique<std::atomic<bool>[]>(scales)), scales_(scales) {
    // Rounded up: 1000 scales take 4 clients and 1001 take 5.
    const std::size_t clients = (scales + kScalesAClient - 1) / kScalesAClient;
    for (std::size_t c = 0; c < clients; ++c) {
      const std::string id = "bench-subscriber-" + std::to_string(c);
      mosquitto* mosq = mosquitto_new(id.c_str(), true, this);
      mosquitto_message_callback_set(mosq, &Subscriber::OnMessage);
      if (mosquitto_connect(mosq, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "the subscriber cannot connect\n");
        std::exit(1);
      }
      if (clients == 1) {
        // One wildcard does for a lone client. Several clients name their topics instead, or each
        // reading would arrive once for every client and be counted that often.
        mosquitto_subscribe(mosq, nullptr, "bench/+/reading", 0);
      } else {
        // Deals the scales out in turn: of 4 clients, client 1 takes scales 1, 5, 9 and so on.
        for (std::size_t i = c; i < scales; i += clients) {
          char topic[48];
          std::snprintf(topic, sizeof topic, "bench/s%04zu/reading", i);
          mosquitto_subscribe(mosq, nullptr, topic, 0);
        }
      }
      // From here OnMessage may run while further clients are still being made. It uses only
      // members that are initialised before the constructor's body, and clients_ is not among
      // them.
      mosquitto_loop_start(mosq);
      clients_.push_back(mosq);
    }
  }
  ~Subscriber() {
    for (mosquitto* mosq : clients_) {
      // Disconnecting comes first: loop_stop without force waits for the client's thread, which
      // ends once the client has disconnected.
      mosquitto_disconnect(mosq);
      mosquitto_loop_stop(mosq, false);
      mosquitto_destroy(mosq);
    }
  }

  std::size_t ScalesSeen() const { return scales_seen_; }
  uint64_t Readings() const { return readings_; }
  void StartMeasuring() {
    // Latencies from before this call are dropped, while the count of readings runs on from the
    // start; main takes the difference of two counts instead.
    std::lock_guard lock(mutex_);
    latencies_us_.clear();
    measuring_ = true;
  }
  std::vector<double> StopMeasuring() {
    std::lock_guard lock(mutex_);
    measuring_ = false;
    return latencies_us_;
  }

 private:
  // Runs on the thread of the client that got the message, so several calls may overlap. The
  // counters and seen_ are atomic; the mutex is needed only for the measuring state and the list
  // of latencies.
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto& s = *static_cast<Subscriber*>(self);
    // Taken before the parsing and the wait for the lock, so that neither is counted as latency.
    // It is the system clock because the time in the reading is a UTC time of day.
    const auto now = system_clock::now();
    const std::string_view topic(m->topic);
    const std::string_view payload(static_cast<const char*>(m->payload),
                                   static_cast<std::size_t>(m->payloadlen));
    ++s.readings_;
    // bench/sNNNN/reading
    const std::size_t first = topic.find('/') + 2;
    std::size_t index = 0;
    std::from_chars(topic.data() + first, topic.data() + topic.size(), index);
    // exchange gives back the old value, so a scale is counted with its first reading only, and an
    // index out of range is not looked up.
    if (index < s.scales_ && !s.seen_[index].exchange(true)) {
      ++s.scales_seen_;
    }
    // The text searched for is 8 characters long and the 27 after it are the time. A reading
    // without a valid time still counts as received and its scale as seen; it only adds no
    // latency.
    const std::size_t at = payload.find("\"time\":\"");
    system_clock::time_point sent;
    if (at == std::string_view::npos ||
        !ParseUtc(payload.substr(at + 8, 27), sent)) {
      return;
    }
    std::lock_guard lock(s.mutex_);
    if (s.measuring_) {
      s.latencies_us_.push_back(
          std::chrono::duration<double, std::micro>(now - sent).count());
    }
  }

  std::vector<mosquitto*> clients_;
  // An array, because atomics cannot be moved as a growing vector would need; make_unique sets
  // them all to false.
  std::unique_ptr<std::atomic<bool>[]> seen_;
  std::size_t scales_;
  std::atomic<std::size_t> scales_seen_{0};
  std::atomic<uint64_t> readings_{0};
  // Guards measuring_ and latencies_us_.
  std::mutex mutex_;
  bool measuring_ = false;
  std::vector<double> latencies_us_;
};

// Simulated scales a process.
constexpr std::size_t kScalesAGroup = 2000;

// One write may take fewer bytes than asked, so it goes on with the rest. A failure ends the
// process, since half a message would leave the two ends of the pipe out of step.
void WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n <= 0) std::exit(1);
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void ReadAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    // 0 is the end of the pipe: the group's process has gone, and the rest of its answer will not
    // come.
    if (n <= 0) {
      std::fprintf(stderr, "a simulated scales' process ended early\n");
      std::exit(1);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A process serving some of the simulated scales: tells their ports, then
// the commands they heard each time it is asked, until its pipe closes.
struct SimGroup {
  pid_t pid = -1;
  // This process's ends of the two pipes: questions are written to ask and replies read from
  // answer.
  int ask = -1;
  int answer = -1;

  // Blocks until the group answers with the total since its start. The number travels as raw
  // bytes, which works because both ends are the same program.
  uint64_t CommandsHeard() const {
    WriteAll(ask, "c", 1);
    uint64_t heard = 0;
    ReadAll(answer, &heard, sizeof heard);
    return heard;
  }
  void End() {
    // Closing the pipe is what ends the child's loop, so it must come before the wait, which would
    // otherwise not return.
    close(ask);
    waitpid(pid, nullptr, 0);
    close(answer);
  }
};

// Serves the scales from first up to, but not including, end. The child sends each port as its
// server starts, and the parent reads exactly end - first of them in that order. With the groups
// started in order, ports[i] is therefore the port of scale i.
SimGroup StartSimGroup(std::size_t first, std::size_t end,
                       const std::vector<SimGroup>& earlier,
                       std::vector<uint16_t>& ports) {
  int to_child[2];
  int from_child[2];
  // Not for the gateway either.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // If the child kept the writing end of its own input open, it would not see that pipe end when
    // the parent closes it.
    close(to_child[1]);
    close(from_child[0]);
    // The earlier groups end when their pipes close: none stays open here.
    for (const SimGroup& group : earlier) {
      close(group.ask);
      close(group.answer);
    }
    std::vector<std::unique_ptr<kolvar::sim::SimulatedScale>> sims;
    std::vector<std::unique_ptr<kolvar::sim::TcpServer>> servers;
    for (std::size_t i = first; i < end; ++i) {
      auto sim = std::make_unique<kolvar::sim::SimulatedScale>();
      sim->SetSettleTime(kolvar::sim::Seconds(0));
      // Loads go from 0 to 24.75 in quarters and repeat every hundred scales: scale 7 and scale
      // 107 both get 1.75.
      sim->PlaceLoad(static_cast<double>(i % 100) / 4);
      auto server = std::make_unique<kolvar::sim::TcpServer>(*sim, 0);
      server->Start();
      const uint16_t port = server->port();
      WriteAll(from_child[1], &port, sizeof port);
      sims.push_back(std::move(sim));
      servers.push_back(std::move(server));
    }
    char c;
    // One byte asks for one total. The read gives 0 once the parent has closed its end or has
    // itself ended, so a group does not outlive the benchmark.
    while (read(to_child[0], &c, 1) == 1) {
      uint64_t heard = 0;
      for (const auto& sim : sims) heard += sim->commands_heard();
      WriteAll(from_child[1], &heard, sizeof heard);
    }
    for (auto& server : servers) server->Stop();
    // Not exit, which would also flush the child's copy of output the parent has buffered and
    // print it twice.
    _exit(0);
  }
  close(to_child[0]);
  close(from_child[1]);
  for (std::size_t i = first; i < end; ++i) {
    uint16_t port = 0;
    ReadAll(from_child[0], &port, sizeof port);
    ports.push_back(port);
  }
  return SimGroup{pid, to_child[1], from_child[0]};
}

// Sorts its own copy and rounds the position down: of 10 values, p = 0.5 gives position 4.5, so
// index 4, the fifth smallest, and p = 1 the largest. No values give 0.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(
      values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1)));
  return values[at];
}

}  // namespace

// Counts the entries of /proc/PID/fd, one for each open descriptor. The error code makes a process
// that has gone end the count instead of throwing.
std::size_t OpenDescriptors(pid_t pid) {
  std::size_t count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator
           it("/proc/" + std::to_string(pid) + "/fd", error),
       end;
       !error && it != end; it.increment(error)) {
    ++count;
  }
  return count;
}

// The order of the stages matters. The broker comes first because the subscriber and the gateway
// connect to it, and the scales must have told their ports before the gateway's configuration can
// be written. The subscriber starts before the gateway so as to catch readings from the outset.
int main(int argc, char** argv) {
  bool json = false;
  long loops = 0;  // the gateway's default
  // Each option is taken off by moving argv on, so that the two numbers end up at argv[1] and
  // argv[2]. Options after a number are not recognised.
  for (;;) {
    if (argc > 1 && std::string_view(argv[1]) == "--json") {
      json = true;
      --argc;
      ++argv;
    } else if (argc > 2 && std::string_view(argv[1]) == "--loops") {
      loops = std::strtol(argv[2], nullptr, 10);
      argc -= 2;
      argv += 2;
    } else {
      break;
    }
  }
  const std::size_t scales_asked =
      argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 20;
  // Writing to a group that has died then fails in WriteAll, which ends the run, instead of
  // raising a signal.
  signal(SIGPIPE, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  // The gateway inherits the limit; each of its scales holds one
  // descriptor (its link), its loops (six each: the host's, the loop's
  // broker connection and libmosquitto's socket pair for waking its
  // client) and the rest of the process fewer than kGatewayOwn. Only a
  // privileged process may raise its hard limit: the scales are cut to
  // fit, and it is said.
  constexpr std::size_t kGatewayOwn = 256;
  const std::size_t asked = scales_asked;
  constexpr std::size_t kAScale = 1;
  // A limit of 1024 leaves room for 768 scales. The comparison keeps the unsigned subtraction from
  // wrapping round when the limit is below kGatewayOwn.
  const std::size_t fit = limit.rlim_cur > kGatewayOwn
                              ? (limit.rlim_cur - kGatewayOwn) / kAScale
                              : 0;
  std::size_t scales_run = std::min(asked, fit);
  if (scales_run < asked) {
    std::printf(
        "%zu scales need about %zu descriptors in the gateway; the hard "
        "limit is %lu and cannot be raised here: running %zu scales\n",
        asked, asked * kAScale + kGatewayOwn,
        static_cast<unsigned long>(limit.rlim_cur), scales_run);
  }
  const std::size_t scales = scales_run;
  mosquitto_lib_init();

  char pattern[] = "/tmp/kolvar-gateway-bench-XXXXXX";
  // mkdtemp writes the name it chose into pattern, which is why that is an array and not a
  // constant.
  const std::string dir = mkdtemp(pattern);
  bool keep_files = false;
  const int broker_port = FreeLoopbackPort();
  Write(dir + "/mosquitto.conf",
        "listener " + std::to_string(broker_port) +
            " 127.0.0.1\nallow_anonymous true\npersistence false\n"
            "max_queued_messages 1000\nset_tcp_nodelay true\nuser root\n",
        0600);
  const pid_t broker = Spawn({KOLVAR_MOSQUITTO, "-c", dir + "/mosquitto.conf"},
                             dir + "/broker.log");
  const auto broker_deadline = Clock::now() + std::chrono::seconds(20);
  // If the broker does not accept within the 20 seconds, the subscriber's connection fails below
  // and ends the run there.
  while (!Accepts(broker_port) && Clock::now() < broker_deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // The simulated scales, in processes of their own so that each stays
  // under the descriptor limit, forked before any thread starts here.
  std::printf("starting %zu simulated scales ...\n", scales);
  std::vector<SimGroup> groups;
  std::vector<uint16_t> ports;
  for (std::size_t first = 0; first < scales; first += kScalesAGroup) {
    // The groups so far are passed along so that the new child can close their pipes. 4500 scales
    // make groups of 2000, 2000 and 500.
    groups.push_back(StartSimGroup(
        first, std::min(scales, first + kScalesAGroup), groups, ports));
  }
  // Before the gateway takes thousands of descriptors: libmosquitto's own
  // loop uses select(), which cannot watch a descriptor above 1023.
  Subscriber subscriber(broker_port, scales);
  std::string config = "[broker]\nport = " + std::to_string(broker_port) +
                       "\ntopic_prefix = \"bench\"\nclient_id = \"bench\"\n";
  if (loops > 0) {
    config += "[gateway]\nloop_threads = " + std::to_string(loops) + "\n";
  }
  for (std::size_t i = 0; i < scales; ++i) {
    char name[32];
    // Must give the same names as the Subscriber's topics: with the prefix bench, scale 7 is
    // expected at bench/s0007/reading.
    std::snprintf(name, sizeof name, "s%04zu", i);
    config += std::string("\n[scale.") + name +
              "]\nlink = \"tcp-client\"\nhost = \"127.0.0.1\"\nport = " +
              std::to_string(ports[i]) +
              "\nrate = " + std::to_string(kPollsPerSecond) +
              "\nnotify = \"every\"\n";
  }
  Write(dir + "/gateway.toml", config, 0600);

  const auto started = Clock::now();
  const pid_t gateway = Spawn(
      {KOLVAR_PROGRAM, "gateway", dir + "/gateway.toml"}, dir + "/gateway.log");
  const auto warm_deadline = started + std::chrono::seconds(120);
  // Waits until each scale has published once, 120 seconds at most. When some have not, the run
  // still measures, but says how many did and keeps the logs.
  while (subscriber.ScalesSeen() < scales && Clock::now() < warm_deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const double warm_up =
      std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("%zu of %zu scales published within %.1f s of the start\n",
              subscriber.ScalesSeen(), scales, warm_up);

  if (subscriber.ScalesSeen() < scales) {
    std::printf("see %s/gateway.log and %s/broker.log\n", dir.c_str(),
                dir.c_str());
    keep_files = true;
  }

  const auto polls = [&] {
    uint64_t sum = 0;
    for (const SimGroup& group : groups) sum += group.CommandsHeard();
    return sum;
  };
  // These counts run from the start of their processes, so they are taken before the window and
  // subtracted afterwards, which leaves the warm-up out.
  const uint64_t polls_before = polls();
  const uint64_t readings_before = subscriber.Readings();
  const double cpu_before = CpuSeconds(gateway);
  subscriber.StartMeasuring();
  const auto window_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // Measured, not taken from seconds, because a sleep may last longer than asked and the rates are
  // divided by this.
  const double window =
      std::chrono::duration<double>(Clock::now() - window_start).count();
  const std::vector<double> latencies = subscriber.StopMeasuring();
  const double cpu = CpuSeconds(gateway) - cpu_before;
  const uint64_t polled = polls() - polls_before;
  const uint64_t readings = subscriber.Readings() - readings_before;
  const long rss_kb = StatusValue(gateway, "VmRSS");
  const long threads = StatusValue(gateway, "Threads");
  const std::size_t descriptors = OpenDescriptors(gateway);
  const double broker_cpu = CpuSeconds(broker);

  // For 1000 scales this is 10000 a second; 190000 polls in a window of 20 seconds are 9500 a
  // second, or 95 % of it.
  const double limit_polls = static_cast<double>(scales) * kPollsPerSecond;
  std::printf("\nover %.1f s with %zu scales at %d polls a second each:\n",
              window, scales, kPollsPerSecond);
  std::printf(
      "  polls:      %.0f a second of the %.0f the rate allows "
      "(%.1f %%), %.2f a scale\n",
      polled / window, limit_polls, 100 * polled / window / limit_polls,
      polled / window / static_cast<double>(scales));
  std::printf("  readings:   %.0f a second reached the subscriber\n",
              readings / window);
  // cpu is in seconds, so 10 of them over 190000 polls print as 0.05 ms. With no polls it prints 0
  // instead of dividing by zero.
  std::printf(
      "  gateway:    %.1f %% of one core (%.2f ms of CPU a poll), "
      "%ld threads\n",
      100 * cpu / window, polled > 0 ? 1000 * cpu / polled : 0.0, threads);
  std::printf("  memory:     %.1f MiB resident, %.1f KiB a scale\n",
              rss_kb / 1024.0, static_cast<double>(rss_kb) / scales);
  std::printf(
      "  latency:    reply to subscriber, median %.0f us, p99 %.0f "
      "us, max %.0f us (%zu readings)\n",
      Percentile(latencies, 0.5), Percentile(latencies, 0.99),
      Percentile(latencies, 1.0), latencies.size());
  std::printf("  descriptors: %zu, %.2f a scale\n", descriptors,
              static_cast<double>(descriptors) / scales);
  std::printf("  broker:     %.1f s of CPU since its start\n", broker_cpu);
  if (json) {
    // The CPU time of a poll is in microseconds here, in milliseconds in the text above.
    const nlohmann::json record = {
        {"part", "gateway"},
        {"scales", scales},
        {"asked", asked},
        {"published", subscriber.ScalesSeen()},
        {"warm_up_s", warm_up},
        {"window_s", window},
        {"polls_per_second", polled / window},
        {"limit_per_second", limit_polls},
        {"cpu_us_per_poll", polled > 0 ? 1e6 * cpu / polled : 0.0},
        {"core_percent", 100 * cpu / window},
        {"rss_kib", rss_kb},
        {"descriptors", descriptors},
        {"threads", threads},
        {"loops", loops},
        {"p50_us", Percentile(latencies, 0.5)},
        {"p99_us", Percentile(latencies, 0.99)},
        {"readings", latencies.size()}};
    std::printf("%s\n", record.dump().c_str());
  }

  // The gateway is ended and waited for while the broker and the scales still run, so its links
  // are not cut under it as it shuts down.
  kill(gateway, SIGTERM);
  waitpid(gateway, nullptr, 0);
  kill(broker, SIGTERM);
  waitpid(broker, nullptr, 0);
  for (SimGroup& group : groups) group.End();
  std::error_code ignored;
  // The directory stays when some scale has not published, because the message above points to the
  // logs in it.
  if (!keep_files) std::filesystem::remove_all(dir, ignored);
  mosquitto_lib_cleanup();
  return 0;
}
