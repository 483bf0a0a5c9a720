#include "features/editions/module_settings.h"

#include "core/shipped_settings.h"
#include "features/dictation/hotkey_table.h"

#include <algorithm>
#include <initializer_list>

namespace tessal::features {

namespace {

bool is(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool any_of(QStringView name, std::initializer_list<QStringView> names) {
    return std::any_of(names.begin(), names.end(), [name](QStringView n) { return is(name, n); });
}

bool tarvik_setting(QStringView section, QStringView key) {
    if (any_of(section, {u"Velox", u"BMD", u"XR", u"Batch", u"Tarvik", u"Gemini"})) {
        return true;
    }
    if (is(section, u"PowerScribe")) {
        return any_of(key, {u"DraftKeys", u"SaveAnswer"});
    }
    if (is(section, u"Hotkeys")) {
        const core::ShippedKey* shipped = core::shipped_key(section, key);
        return shipped != nullptr && shipped->group == std::u16string_view(u"tarvik");
    }
    return false;
}

bool auto_sync_setting(QStringView section, QStringView key) {
    return is(section, u"Tessal") && key.startsWith(u"AutoSync", Qt::CaseInsensitive);
}

bool browser_login_setting(QStringView section, QStringView key) {
    if (any_of(section, {u"Browsers", u"QGenda"})) {
        return true;
    }
    if (is(section, u"Credentials")) {
        return is(key, u"QGendaPassword");
    }
    if (is(section, u"Hotkeys")) {
        return std::any_of(HOTKEY_TABLE.begin(), HOTKEY_TABLE.end(),
                           [key](const HotkeyRow& row) { return is(row.key, key) && row.method.startsWith(u"browser_"); });
    }
    return false;
}

}  // namespace

bool absent_module_setting(QStringView section, QStringView key, const BuiltModules& modules) {
    return (!modules.tarvik && tarvik_setting(section, key)) || (!modules.autosync && auto_sync_setting(section, key)) ||
           (!modules.browser_login && browser_login_setting(section, key));
}

}  // namespace tessal::features
