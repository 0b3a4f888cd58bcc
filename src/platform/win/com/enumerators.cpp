/*
 * Supplies the two COM enumerators from one template, which differs only in the item type and
 * interface id. Make copies the items into a new Enumerator that starts with one reference, owned
 * by the caller. From then on position_ is the only state that Next, Skip and Reset move, and it
 * stays between zero and the item count.
 */
#include "enumerators.h"

#include <new>

namespace kolvar::com {
namespace {

// These overloads let the template count references without knowing whether an item is an
// interface pointer or a CONNECTDATA.
IUnknown* UnknownOf(IConnectionPoint* point) { return point; }
IUnknown* UnknownOf(const CONNECTDATA& data) { return data.pUnk; }

// Enum: IEnumConnectionPoints or IEnumConnections; Item: what Next hands
// out (IConnectionPoint* or CONNECTDATA).
template <typename Enum, typename Item, const IID& kIid>
class Enumerator final : public Enum {
 public:
  Enumerator(std::vector<Item> items, size_t position)
      : items_(std::move(items)), position_(position) {
    for (const Item& item : items_) UnknownOf(item)->AddRef();
  }
  ~Enumerator() {
    for (const Item& item : items_) UnknownOf(item)->Release();
  }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
      *out = static_cast<Enum*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
    // fetched may be null only when at most one item is asked for, since the caller could not
    // otherwise tell how many arrived.
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    while (n < count && position_ < items_.size()) {
      out[n] = items_[position_++];
      // The caller owns this reference and must release the item.
      UnknownOf(out[n])->AddRef();
      ++n;
    }
    if (fetched != nullptr) *fetched = n;
    // With three items and position 1, asking for five hands out two and returns S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    // Comparing with what is left, not adding first, keeps a huge count from wrapping. With two
    // left, skipping two gives S_OK; skipping three stops at the end with S_FALSE.
    const size_t left = items_.size() - position_;
    if (count > left) {
      position_ = items_.size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(Enum** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) Enumerator(items_, position_);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ULONG references_ = 1;
  std::vector<Item> items_;
  size_t position_;
};

template <typename Enum, typename Item, const IID& kIid>
HRESULT Make(const std::vector<Item>& items, Enum** out) {
  // Exceptions must not reach the COM caller, so a failed allocation becomes E_OUTOFMEMORY and
  // *out stays null.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    *out = new Enumerator<Enum, Item, kIid>(items, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

HRESULT EnumeratePoints(const std::vector<IConnectionPoint*>& points,
                        IEnumConnectionPoints** out) {
  return Make<IEnumConnectionPoints, IConnectionPoint*,
              IID_IEnumConnectionPoints>(points, out);
}

HRESULT EnumerateConnections(const std::vector<CONNECTDATA>& connections,
                             IEnumConnections** out) {
  return Make<IEnumConnections, CONNECTDATA, IID_IEnumConnections>(connections,
                                                                   out);
}

}  // namespace kolvar::com
