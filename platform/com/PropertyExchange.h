// One description of a control's persisted properties serves every way they are kept: the control
// names each property with its default once (in ExchangeProperties), and an exchange either loads
// it, saves it, or sets it to its default.
//
//   void CMyControl::ExchangeProperties(platform::PropertyExchange& exchange, long storedVersion) {
//       exchange.Number(L"Level", level_, 3);
//       exchange.Text(L"Caption", caption_, L"");
//   }
//
// The control base exchanges "_Version", "_ExtentX" and "_ExtentY" (HIMETRIC) before the control's
// own properties. Stream form (IPersistStreamInit): a 4-byte little-endian count of bytes, then that many
// bytes of fields in exchange order (platform/core/PersistedFields.h). Property-bag form
// (IPersistPropertyBag): each property under its name, numbers as VT_I4, texts as VT_BSTR.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "platform/core/PersistedFields.h"

namespace platform {

class PropertyExchange {
  public:
    enum class Direction { kLoad, kSave, kReset };

    virtual ~PropertyExchange() = default;
    Direction Way() const { return direction_; }
    bool Loading() const { return direction_ == Direction::kLoad; }
    // Load: the stored value, or `fallback` when there is none. Save: stores `value`. Reset: sets
    // `value` to `fallback`.
    virtual void Number(const wchar_t* name, long& value, long fallback) = 0;
    virtual void Text(const wchar_t* name, std::wstring& value, const std::wstring& fallback) = 0;
    // False once a stored value could not be read (damaged, or of the wrong type).
    bool Good() const { return good_; }

  protected:
    explicit PropertyExchange(Direction direction) : direction_(direction) {}
    void Fail() { good_ = false; }

  private:
    Direction direction_;
    bool good_ = true;
};

// Sets every property to its default.
class ResetExchange final : public PropertyExchange {
  public:
    ResetExchange() : PropertyExchange(Direction::kReset) {}
    void Number(const wchar_t*, long& value, long fallback) override { value = fallback; }
    void Text(const wchar_t*, std::wstring& value, const std::wstring& fallback) override {
        value = fallback;
    }
};

// Saves into the stream form's field bytes.
class FieldSaveExchange final : public PropertyExchange {
  public:
    FieldSaveExchange() : PropertyExchange(Direction::kSave) {}
    void Number(const wchar_t* name, long& value, long fallback) override;
    void Text(const wchar_t* name, std::wstring& value, const std::wstring& fallback) override;
    const std::vector<uint8_t>& Bytes() const { return writer_.Bytes(); }

  private:
    PersistedFieldWriter writer_;
};

// Loads from the stream form's field bytes; a missing field (an older, shorter stream) gives its
// default, and so does every field from a damaged one on (Good() then answers false).
class FieldLoadExchange final : public PropertyExchange {
  public:
    FieldLoadExchange(const uint8_t* bytes, size_t size)
        : PropertyExchange(Direction::kLoad), reader_(bytes, size) {}
    void Number(const wchar_t* name, long& value, long fallback) override;
    void Text(const wchar_t* name, std::wstring& value, const std::wstring& fallback) override;

  private:
    PersistedFieldReader reader_;
};

// Loads from or saves into a container's property bag.
class BagExchange final : public PropertyExchange {
  public:
    BagExchange(Direction direction, IPropertyBag& bag, IErrorLog* log = nullptr)
        : PropertyExchange(direction), bag_(bag), log_(log) {}
    void Number(const wchar_t* name, long& value, long fallback) override;
    void Text(const wchar_t* name, std::wstring& value, const std::wstring& fallback) override;

  private:
    bool ReadStored(const wchar_t* name, UniqueVariant& stored);

    IPropertyBag& bag_;
    IErrorLog* log_;
};

// The stream form: writes the count and the bytes; reads them back, refusing a count above
// kMaxPersistedFieldBytes or a stream that ends early (STG_E_READFAULT).
HRESULT WriteFieldBlock(IStream& stream, const std::vector<uint8_t>& bytes);
HRESULT ReadFieldBlock(IStream& stream, std::vector<uint8_t>& bytes);

}  // namespace platform
