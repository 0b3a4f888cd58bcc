// The connection point of __Kolvar: the sinks that Advise gave, called with
// OnScaleComm. It lives inside the object and counts its references there.
#pragma once

#include <ocidl.h>
#include <windows.h>

#include <vector>

namespace kolvar::com {

class ConnectionPoint : public IConnectionPoint {
 public:
  ConnectionPoint(IConnectionPointContainer& container, REFIID events,
                  DISPID event_id);
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  // Calls the event on every sink, each to its end. A sink that fails is
  // left for the next event; its error is the client's.
  void Fire();
  // Drops every sink, when the object goes.
  void Clear();

  // IUnknown, delegated to the object.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IConnectionPoint.
  STDMETHODIMP GetConnectionInterface(IID* iid) override;
  STDMETHODIMP GetConnectionPointContainer(
      IConnectionPointContainer** out) override;
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
  STDMETHODIMP Unadvise(DWORD cookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections** out) override;

 private:
  struct Sink {
    DWORD cookie;
    IDispatch* dispatch;
  };
  IConnectionPointContainer& container_;
  IID events_;
  DISPID event_id_;
  DWORD next_cookie_ = 1;
  std::vector<Sink> sinks_;
};

}  // namespace kolvar::com
