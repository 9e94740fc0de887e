/*
 * Carries out the header's exchanges over two stores: the length-prefixed field block of a stream
 * and a container's property bag. The field exchanges go through PersistedFieldWriter and
 * PersistedFieldReader, converting between std::wstring and std::u16string one unit per element;
 * BagExchange goes through VARIANTs. A read that finds a damaged or mistyped value clears Good()
 * yet still leaves the fallback in the property, so a load always ends with every property set.
 * WriteFieldBlock and ReadFieldBlock frame the field bytes with a 4-byte little-endian count.
 */
#include "platform/com/PropertyExchange.h"

#include "platform/com/Variant.h"

namespace platform {
namespace {

std::u16string Units(const std::wstring& text) {
    // Copies unit by unit; wchar_t is 16 bits on Windows, so nothing is lost either way.
    return std::u16string(text.begin(), text.end());
}

std::wstring Wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

// Reads exactly `size` bytes; a short read is a damaged stream.
HRESULT ReadExactly(IStream& stream, void* into, ULONG size) {
    ULONG read = 0;
    const HRESULT hr = stream.Read(into, size, &read);
    if (FAILED(hr)) return hr;
    // A successful Read that stops short (the stream's end) becomes a failure.
    return read == size ? S_OK : STG_E_READFAULT;
}

}  // namespace

void FieldSaveExchange::Number(const wchar_t*, long& value, long) {
    // long is 32 bits on Windows, so the cast keeps every value; the name is not stored, only the
    // order of the calls tells the fields apart.
    writer_.PutNumber(static_cast<int32_t>(value));
}

void FieldSaveExchange::Text(const wchar_t*, std::wstring& value, const std::wstring&) {
    writer_.PutText(Units(value));
}

void FieldLoadExchange::Number(const wchar_t*, long& value, long fallback) {
    int32_t stored = 0;
    const auto result = reader_.GetNumber(stored);
    // Any result other than kRead gives the fallback, but only kDamaged marks a failure, so a
    // field missing from an older stream is no error.
    value = result == PersistedFieldReader::Result::kRead ? static_cast<long>(stored) : fallback;
    if (result == PersistedFieldReader::Result::kDamaged) Fail();
}

void FieldLoadExchange::Text(const wchar_t*, std::wstring& value, const std::wstring& fallback) {
    std::u16string stored;
    const auto result = reader_.GetText(stored);
    value = result == PersistedFieldReader::Result::kRead ? Wide(stored) : fallback;
    if (result == PersistedFieldReader::Result::kDamaged) Fail();
}

// Reads `name` as the bag holds it (asking for no type, so that a value of the wrong type is told
// apart from a missing one); false when the bag has no such value.
bool BagExchange::ReadStored(const wchar_t* name, UniqueVariant& stored) {
    return SUCCEEDED(bag_.Read(name, stored.Get(), log_));
}

void BagExchange::Number(const wchar_t* name, long& value, long fallback) {
    if (Loading()) {
        UniqueVariant stored;
        const std::optional<long> number =
            ReadStored(name, stored) ? stored.AsLong() : std::optional<long>(fallback);
        if (!number) Fail();
        value = number.value_or(fallback);
        return;
    }
    UniqueVariant held = UniqueVariant::FromLong(value);
    if (FAILED(bag_.Write(name, held.Get()))) Fail();
}

void BagExchange::Text(const wchar_t* name, std::wstring& value, const std::wstring& fallback) {
    if (Loading()) {
        UniqueVariant stored;
        UniqueVariant text;
        if (!ReadStored(name, stored)) {
            value = fallback;
        } else if (FAILED(::VariantChangeType(text.Get(), stored.Get(), 0, VT_BSTR))) {
            Fail();
            value = fallback;
        } else {
            const BSTR read = text.Get()->bstrVal;
            // A null BSTR is read as empty; SysStringLen keeps embedded nulls that a copy up to
            // the first null would cut off.
            value.assign(read != nullptr ? read : L"", read != nullptr ? ::SysStringLen(read) : 0);
        }
        return;
    }
    UniqueVariant held = UniqueVariant::FromWide(value);
    if (FAILED(bag_.Write(name, held.Get()))) Fail();
}

HRESULT WriteFieldBlock(IStream& stream, const std::vector<uint8_t>& bytes) {
    // An oversized block is refused before anything is written, so the stream never holds a count
    // the reader rejects.
    if (bytes.size() > kMaxPersistedFieldBytes) return E_UNEXPECTED;
    const uint32_t count = static_cast<uint32_t>(bytes.size());
    // The order is fixed by hand, whatever the machine's byte order: 300 bytes give 2C 01 00 00.
    const uint8_t prefix[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                               static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    ULONG written = 0;
    HRESULT hr = stream.Write(prefix, sizeof(prefix), &written);
    if (SUCCEEDED(hr) && written != sizeof(prefix)) hr = STG_E_WRITEFAULT;
    // An empty block is just the four zero bytes.
    if (SUCCEEDED(hr) && count != 0) {
        hr = stream.Write(bytes.data(), count, &written);
        if (SUCCEEDED(hr) && written != count) hr = STG_E_WRITEFAULT;
    }
    return hr;
}

HRESULT ReadFieldBlock(IStream& stream, std::vector<uint8_t>& bytes) {
    uint8_t prefix[4] = {};
    HRESULT hr = ReadExactly(stream, prefix, sizeof(prefix));
    if (FAILED(hr)) return hr;
    const uint32_t count =
        prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) | (static_cast<uint32_t>(prefix[3]) << 24);
    if (count > kMaxPersistedFieldBytes) return STG_E_READFAULT;
    // The buffer is sized only after the limit check, so a damaged count cannot ask for a huge
    // allocation.
    bytes.assign(count, 0);
    return count == 0 ? S_OK : ReadExactly(stream, bytes.data(), count);
}

}  // namespace platform
