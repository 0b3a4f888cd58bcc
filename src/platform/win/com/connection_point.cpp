#include "connection_point.h"

#include <olectl.h>

#include <algorithm>

#include "enumerators.h"

namespace kolvar::com {

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& container,
                                 REFIID events, DISPID event_id)
    : container_(container), events_(events), event_id_(event_id) {}

ConnectionPoint::~ConnectionPoint() { Clear(); }

void ConnectionPoint::Clear() {
  std::vector<Sink> sinks;
  sinks.swap(sinks_);
  for (const Sink& sink : sinks) sink.dispatch->Release();
}

void ConnectionPoint::Fire() {
  // A handler may advise or unadvise: the sinks as they were, held.
  std::vector<IDispatch*> sinks;
  for (const Sink& sink : sinks_) {
    sink.dispatch->AddRef();
    sinks.push_back(sink.dispatch);
  }
  for (IDispatch* sink : sinks) {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    sink->Invoke(event_id_, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                 &none, nullptr, nullptr, nullptr);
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
  // A sink that implements the event interface itself, or any IDispatch
  // (script hosts hand over a generic one).
  IDispatch* dispatch = nullptr;
  if (FAILED(
          sink->QueryInterface(events_, reinterpret_cast<void**>(&dispatch))) &&
      FAILED(sink->QueryInterface(IID_IDispatch,
                                  reinterpret_cast<void**>(&dispatch)))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  *cookie = next_cookie_++;
  sinks_.push_back({*cookie, dispatch});
  return S_OK;
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie) {
  const auto sink =
      std::find_if(sinks_.begin(), sinks_.end(),
                   [cookie](const Sink& s) { return s.cookie == cookie; });
  if (sink == sinks_.end()) return CONNECT_E_NOCONNECTION;
  IDispatch* dispatch = sink->dispatch;
  sinks_.erase(sink);
  dispatch->Release();
  return S_OK;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** out) {
  std::vector<CONNECTDATA> connections;
  for (const Sink& sink : sinks_) {
    connections.push_back({sink.dispatch, sink.cookie});
  }
  return EnumerateConnections(connections, out);
}

}  // namespace kolvar::com
