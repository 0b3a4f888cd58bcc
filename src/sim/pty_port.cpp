#include "sim/pty_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <stdexcept>

#include "sim/session.h"

namespace kolvar::sim {

PtyPort::PtyPort(Responder& scale, EventLog log, std::string link)
    : Transport(scale, std::move(log)), link_(std::move(link)) {}

PtyPort::~PtyPort() {
  Stop();
  // A start that failed after the link was made: the lock, still held,
  // says that the link is this simulator's yet.
  if (link_lock_) {
    RemoveLink();
    UnlockLink();
  }
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr std::size_t kLockFileMost = 32;

// The process number that the lock file names, digits only: the file is
// anyone's to write.
std::string LockOwner(int fd) {
  char text[kLockFileMost];
  const ssize_t n = ::pread(fd, text, sizeof text, 0);
  std::string digits;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits += text[i];
  }
  return digits;
}

// Empty, or a process number and a newline: a file that holds anything
// else is someone's own, not to be overwritten.
bool IsLockFile(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) >= kLockFileMost) {
    return false;
  }
  char text[kLockFileMost];
  const ssize_t n = ::pread(fd, text, sizeof text, 0);
  if (n == 0) return true;
  const std::string digits = LockOwner(fd);
  return !digits.empty() && n == static_cast<ssize_t>(digits.size() + 1) &&
         text[n - 1] == '\n';
}

}  // namespace

void PtyPort::LockLink() {
  if (link_.empty() || link_lock_) return;
  const std::string path = link_ + ".lock";
  for (;;) {
    UniqueFd lock(::open(path.c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                         0644));
    if (!lock) throw LastError("cannot make the lock file " + path);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) throw LastError("cannot lock " + path);
      const std::string owner = LockOwner(lock.get());
      // Words alone: the system's "Device or resource busy" would only
      // repeat them.
      throw std::runtime_error(
          link_ + " is served by another simulator" +
          (owner.empty() ? "" : " (process " + owner + ")") +
          "; stop that one, or choose another --link name");
    }
    // The simulator that held it may have removed the file while this one
    // opened it: a lock on a file without a name guards nothing.
    struct stat held {};
    struct stat named {};
    if (::fstat(lock.get(), &held) != 0 || ::lstat(path.c_str(), &named) != 0 ||
        !SameFile(held, named)) {
      continue;
    }
    if (!IsLockFile(lock.get(), held)) {
      throw std::runtime_error(path +
                               " holds something else than a simulator's "
                               "lock, so it is left alone; choose another "
                               "--link name");
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock.get(), 0) != 0 ||
        ::pwrite(lock.get(), pid.data(), pid.size(), 0) !=
            static_cast<ssize_t>(pid.size())) {
      throw LastError("cannot write " + path);
    }
    link_lock_ = std::move(lock);
    return;
  }
}

void PtyPort::UnlockLink() {
  if (!link_lock_) return;
  // Removed while still locked, so no other simulator holds it meanwhile.
  const std::string path = link_ + ".lock";
  struct stat held {};
  struct stat named {};
  if (::fstat(link_lock_.get(), &held) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && SameFile(held, named)) {
    ::unlink(path.c_str());
  }
  link_lock_.Reset();
}

void PtyPort::UpdateLink(const std::string& target) const {
  if (link_.empty()) return;
  struct stat st {};
  // lstat looks at the name itself; stat would follow an existing link to its terminal, and the
  // link would be refused as a foreign file.
  if (::lstat(link_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    throw std::system_error(
        std::make_error_code(std::errc::file_exists),
        link_ + " exists and is no symbolic link; choose another --link name");
  }
  // The process id keeps simulators running side by side from using the same temporary name; a
  // leftover of that name is removed first.
  const std::string temporary =
      link_ + ".kolvar-sim-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(target.c_str(), temporary.c_str()) != 0) {
    throw LastError("cannot make the link " + link_);
  }
  // rename replaces an old link atomically, where removing and remaking it would leave a moment
  // without the name.
  if (::rename(temporary.c_str(), link_.c_str()) != 0) {
    // Taken before unlink, which may change errno.
    const std::system_error error = LastError("cannot make the link " + link_);
    ::unlink(temporary.c_str());
    throw error;
  }
}

// Only a link that still names this simulator's terminal: another one may
// have taken the name meanwhile.
void PtyPort::RemoveLink() const {
  if (link_.empty()) return;
  char target[PATH_MAX];
  // readlink adds no terminating zero, so one byte is kept free for it.
  const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
  if (n <= 0) return;
  target[n] = '\0';
  if (slave_path() == target) ::unlink(link_.c_str());
}

std::string PtyPort::slave_path() const {
  // Returns a copy made under the lock, since a hang-up may replace the path while another thread
  // asks.
  std::lock_guard lock(path_mutex_);
  return slave_path_;
}

void PtyPort::Open() {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) throw LastError("cannot open a pseudo-terminal");
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    throw LastError("cannot unlock the pseudo-terminal");
  }
  char path[PATH_MAX];
  if (::ptsname_r(master.get(), path, sizeof path) != 0) {
    throw LastError("cannot name the pseudo-terminal");
  }
  UniqueFd slave(::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) throw LastError(std::string("cannot open ") + path);
  // Raw: no echo of the replies back to the simulator, no line editing, no
  // CR to LF translation of the commands.
  termios raw{};
  if (::tcgetattr(slave.get(), &raw) != 0) {
    throw LastError(std::string("cannot read the settings of ") + path);
  }
  ::cfmakeraw(&raw);
  if (::tcsetattr(slave.get(), TCSANOW, &raw) != 0) {
    throw LastError(std::string("cannot make ") + path + " raw");
  }
  SetNonBlocking(master.get());
  LockLink();
  UpdateLink(path);
  master_ = std::move(master);
  slave_hold_ = std::move(slave);
  std::lock_guard lock(path_mutex_);
  slave_path_ = path;
}

void PtyPort::CloseTerminal() {
  master_.Reset();
  slave_hold_.Reset();
}

void PtyPort::Close() {
  RemoveLink();
  UnlockLink();
  CloseTerminal();
}

void PtyPort::Serve(const WakePipe& wake) {
  Log("serving on " + slave_path() +
      (link_.empty() ? "" : " (linked as " + link_ + ")"));
  for (;;) {
    const SessionResult r = ServeConnection(scale_, master_.get(), wake, false);
    if (r.end == SessionEnd::kStopped) return;
    if (r.end == SessionEnd::kPeerClosed) {
      Log("the pseudo-terminal failed" +
          (r.detail.empty() ? std::string() : ": " + r.detail));
      return;
    }
    // The drop fault: hang the line up and come back on a fresh terminal.
    const std::string old_path = slave_path();
    // Closed before Open, so the control sees the hang-up even if no new terminal can be had. The
    // link stays until Open repoints it.
    CloseTerminal();
    try {
      Open();
    } catch (const std::system_error& e) {
      Log("hung up " + old_path + " and " + e.what());
      return;
    }
    Log("hung up " + old_path + " mid-reply; now serving on " + slave_path() +
        (link_.empty() ? "" : " (linked as " + link_ + ")"));
  }
}

}  // namespace kolvar::sim
