// A connection point of the control: the sinks that Advise gave, of
// __Kolvar (called with OnScaleComm) or of IPropertyNotifySink (told of
// each changed property). It lives inside the object and counts its
// references there.
#pragma once

#include <ocidl.h>
#include <windows.h>

#include <functional>
#include <vector>

namespace kolvar::com {

class ConnectionPoint : public IConnectionPoint {
 public:
  // events is the sinks' interface; a dispinterface's point also takes
  // any IDispatch (script hosts hand over a generic one).
  ConnectionPoint(IConnectionPointContainer& container, REFIID events,
                  bool dispinterface);
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  // Calls every sink, as the point's interface, each to its end. A sink
  // that fails is left for the next event; its error is the client's.
  void Fire(const std::function<void(IUnknown* sink)>& call);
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
    IUnknown* sink;
  };
  IConnectionPointContainer& container_;
  IID events_;
  bool dispinterface_;
  DWORD next_cookie_ = 1;
  std::vector<Sink> sinks_;
};

}  // namespace kolvar::com
