// PrinterControl's type library against the control's member table: every property and method
// under its dispatch identifier with its type and argument types, the events, and the identifiers
// containers register and look the control up by.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <map>
#include <string>

#include "control/printer/core/PosPrinterMembers.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ServerRegistration.h"
#include "platform/win32/Strings.h"

namespace {

// The four identifiers are compared in text form with what the loaded library reports, and Info
// parses them back into GUIDs to look each type up.
const char kLibrary[] = "{A93AB4C0-08A4-11D0-9A0F-0020AFA49D5A}";
const char kDispatch[] = "{A93AB4C1-08A4-11D0-9A0F-0020AFA49D5A}";
const char kEvents[] = "{A93AB4C2-08A4-11D0-9A0F-0020AFA49D5A}";
const char kControl[] = "{A93AB4C3-08A4-11D0-9A0F-0020AFA49D5A}";

// The argument letters of a member table for a type.
char Letter(const TYPEDESC& type) {
    switch (type.vt) {
        case VT_I4:
            return 'l';
        case VT_BOOL:
            return 'b';
        case VT_BSTR:
            return 's';
        case VT_PTR:
            // Only VT_PTR has a valid lptdesc, so the pointed-to type is read only here: a long*
            // parameter gives 'L', a BSTR* gives 'S', and a pointer to anything else gives '?',
            // which shows up in the failure message.
            return type.lptdesc->vt == VT_I4 ? 'L' : type.lptdesc->vt == VT_BSTR ? 'S' : '?';
        default:
            return '?';
    }
}

// One entry per dispatch identifier, filled either from a variable description (a property) or
// from a function description (a method).
struct Member {
    std::string name;
    std::string signature;  // argument letters, or the property's type letter
    bool isProperty;
    // For a property this is the property's own VARTYPE; for a method it is the return type, which
    // the dispatch test compares with VT_VOID or VT_I4.
    VARTYPE result;
};

std::string Name(ITypeInfo* info, MEMBERID id) {
    BSTR name = nullptr;
    UINT count = 0;
    // Asks for one name only, the member's own (parameter names would follow it), and returns an
    // empty string on failure so the name comparison fails instead of reading an unset BSTR.
    if (FAILED(info->GetNames(id, &name, 1, &count)) || count == 0) return {};
    const std::string text = platform::AnsiFromBstr(name);
    ::SysFreeString(name);
    return text;
}

// Properties are read first, then methods, keyed by memid, so a method sharing a property's
// identifier replaces it and the map comes out smaller. A description that cannot be fetched is
// skipped, and a failed GetTypeAttr gives an empty map. Each description is released after its
// fields are copied.
std::map<DISPID, Member> Members(ITypeInfo* info) {
    std::map<DISPID, Member> members;
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes))) return members;
    for (UINT i = 0; i < attributes->cVars; ++i) {
        VARDESC* var = nullptr;
        if (FAILED(info->GetVarDesc(i, &var))) continue;
        members[var->memid] = {Name(info, var->memid), std::string(1, Letter(var->elemdescVar.tdesc)), true,
                               var->elemdescVar.tdesc.vt};
        info->ReleaseVarDesc(var);
    }
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
        FUNCDESC* func = nullptr;
        if (FAILED(info->GetFuncDesc(i, &func))) continue;
        std::string signature;
        // Letters follow declaration order: a method taking (long, BSTR*) gives "lS", and one with
        // no parameters gives an empty signature.
        for (SHORT p = 0; p < func->cParams; ++p) signature += Letter(func->lprgelemdescParam[p].tdesc);
        members[func->memid] = {Name(info, func->memid), signature, false, func->elemdescFunc.tdesc.vt};
        info->ReleaseFuncDesc(func);
    }
    info->ReleaseTypeAttr(attributes);
    return members;
}

std::string Guid(const GUID& guid) {
    return platform::AnsiFromWide(platform::ClsidToString(guid));
}

class TypeLibraryTest : public testing::Test {
  protected:
    void SetUp() override {
        // REGKIND_NONE loads the library from the file without registering it; a failure here
        // stops the test before its body runs.
        ASSERT_EQ(::LoadTypeLibEx(L"PrinterControl.ocx", REGKIND_NONE, library_.Receive()), S_OK);
    }
    // The results of CLSIDFromString and GetTypeInfoOfGuid are not checked; a type that is not
    // found leaves the pointer empty, which callers test with ASSERT_TRUE.
    platform::ComPtr<ITypeInfo> Info(const char* guid) {
        GUID id{};
        ::CLSIDFromString(platform::WideFromAnsi(guid).c_str(), &id);
        platform::ComPtr<ITypeInfo> info;
        library_->GetTypeInfoOfGuid(id, info.Receive());
        return info;
    }
    platform::ComPtr<ITypeLib> library_;
};

TEST_F(TypeLibraryTest, TheDispatchInterfaceMatchesTheMemberTable) {
    platform::ComPtr<ITypeInfo> info = Info(kDispatch);
    ASSERT_TRUE(info);
    const std::map<DISPID, Member> members = Members(info.Get());
    const control::ClassTable& table = control::PosPrinterTable();
    // Equal counts mean the interface has no members beyond the table, while the loops below catch
    // table rows missing from the interface.
    EXPECT_EQ(members.size(), table.properties.size() + table.methods.size());
    const char letters[] = {'l', 'b', 's'};
    for (const control::PropertyRow& row : table.properties) {
        const auto found = members.find(row.dispid);
        ASSERT_NE(found, members.end()) << row.name;
        EXPECT_EQ(found->second.name, row.name);
        EXPECT_TRUE(found->second.isProperty) << row.name;
        // The row's type as an integer indexes letters, so types 0, 1 and 2 must be 'l', 'b' and
        // 's' in that order.
        EXPECT_EQ(found->second.signature, std::string(1, letters[static_cast<int>(row.type)])) << row.name;
    }
    for (const control::MethodRow& row : table.methods) {
        const auto found = members.find(row.dispid);
        ASSERT_NE(found, members.end()) << row.name;
        EXPECT_EQ(found->second.name, row.name);
        EXPECT_FALSE(found->second.isProperty) << row.name;
        EXPECT_EQ(found->second.signature, row.params) << row.name;
        const bool callback = row.role == control::MethodRole::kCallback;
        // Callback methods return nothing, and every other method returns a long.
        EXPECT_EQ(found->second.result, callback ? VT_VOID : VT_I4) << row.name;
    }
}

TEST_F(TypeLibraryTest, TheEventInterfaceMatchesTheMemberTable) {
    platform::ComPtr<ITypeInfo> info = Info(kEvents);
    ASSERT_TRUE(info);
    const std::map<DISPID, Member> members = Members(info.Get());
    const control::ClassTable& table = control::PosPrinterTable();
    ASSERT_EQ(members.size(), table.events.size());
    for (const control::EventRow& row : table.events) {
        const auto found = members.find(row.dispid);
        ASSERT_NE(found, members.end()) << row.name;
        EXPECT_EQ(found->second.name, row.name);
        EXPECT_EQ(found->second.signature, row.params) << row.name;
    }
}

TEST_F(TypeLibraryTest, IdentifiersNamesAndHelpStrings) {
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
    EXPECT_EQ(Guid(attributes->guid), kLibrary);
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    library_->ReleaseTLibAttr(attributes);
    const struct {
        INT index;  // -1: the library itself
        const char* name;
        const char* help;
    } cases[] = {
        {-1, "PrinterControlLib", "OPOS POSPrinter OLE Control"},
        {0, "_DPOSPrinter", "Dispatch interface for OPOS POSPrinter OLE Control"},
        {1, "_DPOSPrinterEvents", "Event interface for OPOS POSPrinter OLE Control"},
        {2, "POSPrinter", "OPOS POSPrinter OLE Control"},
    };
    for (const auto& c : cases) {
        BSTR name = nullptr;
        BSTR help = nullptr;
        // Index -1 documents the library itself; 0 to 2 index the type descriptions in the
        // library's own order.
        ASSERT_EQ(library_->GetDocumentation(c.index, &name, &help, nullptr, nullptr), S_OK) << c.name;
        EXPECT_EQ(platform::AnsiFromBstr(name), c.name);
        EXPECT_EQ(platform::AnsiFromBstr(help), c.help);
        ::SysFreeString(name);
        ::SysFreeString(help);
    }
    platform::ComPtr<ITypeInfo> dispatch = Info(kDispatch);
    TYPEATTR* dispatchAttributes = nullptr;
    ASSERT_EQ(dispatch->GetTypeAttr(&dispatchAttributes), S_OK);
    EXPECT_EQ(dispatchAttributes->typekind, TKIND_DISPATCH);
    // The dispatch interface must carry the hidden flag.
    EXPECT_NE(dispatchAttributes->wTypeFlags & TYPEFLAG_FHIDDEN, 0);
    dispatch->ReleaseTypeAttr(dispatchAttributes);

    // The control class: creatable, a control, _DPOSPrinter by default and _DPOSPrinterEvents as its source.
    platform::ComPtr<ITypeInfo> coclass = Info(kControl);
    ASSERT_TRUE(coclass);
    TYPEATTR* classAttributes = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&classAttributes), S_OK);
    EXPECT_EQ(classAttributes->typekind, TKIND_COCLASS);
    EXPECT_NE(classAttributes->wTypeFlags & TYPEFLAG_FCANCREATE, 0);
    EXPECT_NE(classAttributes->wTypeFlags & TYPEFLAG_FCONTROL, 0);
    // Exactly two implemented interfaces, so indices 0 and 1 in the loop below are both in range.
    ASSERT_EQ(classAttributes->cImplTypes, 2);
    coclass->ReleaseTypeAttr(classAttributes);
    const struct {
        UINT index;
        INT flags;
        const char* guid;
    } interfaces[] = {{0, IMPLTYPEFLAG_FDEFAULT, kDispatch},
                      {1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, kEvents}};
    for (const auto& c : interfaces) {
        INT flags = 0;
        HREFTYPE reference = 0;
        platform::ComPtr<ITypeInfo> implemented;
        ASSERT_EQ(coclass->GetImplTypeFlags(c.index, &flags), S_OK);
        EXPECT_EQ(flags, c.flags);
        // Resolves each implemented slot to its type description and checks its GUID, so the
        // coclass must point at these exact interfaces.
        ASSERT_EQ(coclass->GetRefTypeOfImplType(c.index, &reference), S_OK);
        ASSERT_EQ(coclass->GetRefTypeInfo(reference, implemented.Receive()), S_OK);
        TYPEATTR* implementedAttributes = nullptr;
        ASSERT_EQ(implemented->GetTypeAttr(&implementedAttributes), S_OK);
        EXPECT_EQ(Guid(implementedAttributes->guid), c.guid);
        implemented->ReleaseTypeAttr(implementedAttributes);
    }
}

}  // namespace
