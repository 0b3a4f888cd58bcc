// A request in the steady state allocates nothing on the caller's thread:
// the exchange, the link, the socket and the host's timers reuse what the
// first requests grew.
// This executable replaces the global operator new to count; the simulated
// scale serves from threads of its own, which are not counted.
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "gtest/gtest.h"
#include "kolvar/kolvar.h"
#include "kolvar/scale.h"
#include "platform_under_test.h"
#include "protocol/link_counters.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;

void* Allocate(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (counting) ++allocations;
  const auto a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace kolvar::contract {
namespace {

// Past the requests whose round trips fill the kept ones, which grow to
// their bound as they come.
constexpr int kWarmUp = static_cast<int>(RoundTrips::kKept) + 10;
constexpr int kCounted = 100;

// The allocations on this thread of `requests` calls of `request`, each of
// which must succeed.
long AllocationsOf(int requests, const std::function<bool()>& request) {
  allocations = 0;
  counting = true;
  int failed = 0;
  for (int i = 0; i < requests; ++i) {
    if (!request()) ++failed;
  }
  counting = false;
  EXPECT_EQ(failed, 0);
  return allocations;
}

struct RequestCase {
  const char* name;
  std::function<bool(Kolvar&)> request;
};

class RequestAllocations : public ::testing::Test {
 protected:
  RequestAllocations() : server(scale, 0) { server.Start(); }

  sim::SimulatedScale scale;
  sim::TcpServer server;
  Host host;
};

TEST_F(RequestAllocations, ClassicRequestsAllocateNothingOnceWarm) {
  float weight = 0;
  std::string status;
  const RequestCase cases[] = {
      {"GetStdWt", [&](Kolvar& k) { return k.GetStdWt(weight); }},
      {"GetHiResWt", [&](Kolvar& k) { return k.GetHiResWt(weight); }},
      {"GetMetroWt", [&](Kolvar& k) { return k.GetMetroWt(weight); }},
      {"GetStatus", [&](Kolvar& k) { return k.GetStatus(status); }},
  };
  Kolvar k(host);
  k.InitProperties();
  k.SetCommType(kvTCPClient);
  k.SetRemoteHost("127.0.0.1");
  k.SetRemotePort(server.port());
  k.SetConnectTimeout(5);  // no classic second's wait
  int16_t open = kTrue;
  ASSERT_EQ(k.ScaleOpen(open), 1);
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = [&] { return c.request(k); };
    AllocationsOf(kWarmUp, request);
    EXPECT_EQ(AllocationsOf(kCounted, request), 0);
  }
}

TEST_F(RequestAllocations, ScaleWeighAllocatesNothingOnceWarm) {
  Scale s(host);
  s.UseTcpClient("127.0.0.1", server.port());
  ASSERT_TRUE(s.Open());
  const auto weigh = [&] { return s.Weigh().ok(); };
  AllocationsOf(kWarmUp, weigh);
  EXPECT_EQ(AllocationsOf(kCounted, weigh), 0);
}

}  // namespace
}  // namespace kolvar::contract
