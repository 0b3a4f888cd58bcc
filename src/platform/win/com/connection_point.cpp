/*
 * Keeps the list of event sinks for one interface and calls them when an event fires. Advise
 * stores each sink under a cookie with a reference, which Unadvise or Clear gives back. The point
 * has no count of its own: AddRef and Release go to the container, so a client holding the point
 * keeps the whole object alive.
 */
#include "connection_point.h"

#include <olectl.h>

#include <algorithm>

#include "enumerators.h"

namespace kolvar::com {

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& container,
                                 REFIID events, bool dispinterface)
    : container_(container), events_(events), dispinterface_(dispinterface) {}

ConnectionPoint::~ConnectionPoint() { Clear(); }

void ConnectionPoint::Clear() {
  std::vector<Sink> sinks;
  // The list is emptied before any Release, since a sink's release may call back into this point
  // and must find it consistent.
  sinks.swap(sinks_);
  for (const Sink& sink : sinks) sink.sink->Release();
}

void ConnectionPoint::Fire(const std::function<void(IUnknown* sink)>& call) {
  // A handler may advise or unadvise: the sinks as they were, held.
  std::vector<IUnknown*> sinks;
  for (const Sink& sink : sinks_) {
    sink.sink->AddRef();
    sinks.push_back(sink.sink);
  }
  // Works on the copy: a sink removed by an earlier handler is still called this round, and one
  // added meanwhile waits for the next event.
  for (IUnknown* sink : sinks) {
    call(sink);
    sink->Release();
  }
}

STDMETHODIMP ConnectionPoint::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() { return container_.AddRef(); }

STDMETHODIMP_(ULONG) ConnectionPoint::Release() { return container_.Release(); }

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = events_;
  return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(
    IConnectionPointContainer** out) {
  if (out == nullptr) return E_POINTER;
  container_.AddRef();
  *out = &container_;
  return S_OK;
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  *cookie = 0;
  // A sink that implements the event interface itself, or for a
  // dispinterface any IDispatch.
  void* events = nullptr;
  if (FAILED(sink->QueryInterface(events_, &events)) &&
      (!dispinterface_ ||
       FAILED(sink->QueryInterface(IID_IDispatch, &events)))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  *cookie = next_cookie_++;
  // The reference gained by QueryInterface is kept here. The pointer is the event interface
  // itself, which is why Fire's callers may cast the IUnknown down to IDispatch or
  // IPropertyNotifySink.
  sinks_.push_back({*cookie, static_cast<IUnknown*>(events)});
  return S_OK;
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie) {
  const auto sink =
      std::find_if(sinks_.begin(), sinks_.end(),
                   [cookie](const Sink& s) { return s.cookie == cookie; });
  if (sink == sinks_.end()) return CONNECT_E_NOCONNECTION;
  IUnknown* gone = sink->sink;
  // Erased before the release, for the same reason as in Clear.
  sinks_.erase(sink);
  gone->Release();
  return S_OK;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** out) {
  std::vector<CONNECTDATA> connections;
  for (const Sink& sink : sinks_) {
    // No AddRef here: the enumerator takes its own references while it copies the list.
    connections.push_back({sink.sink, sink.cookie});
  }
  return EnumerateConnections(connections, out);
}

}  // namespace kolvar::com
