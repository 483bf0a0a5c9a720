#pragma once

#include "core/edition.h"
#include "platform/sim/desktop.h"

#include <string>

namespace tessal::test {

// Binds a scripted environment for the edition for one test and unbinds it
// afterwards. Set TESSALHUB_EDITION through edition() to pick the edition.
class BoundEnvironment {
public:
    BoundEnvironment() { core::bind_environment(&desk_.os().environment()); }
    explicit BoundEnvironment(std::u16string edition) : BoundEnvironment() { set_edition(std::move(edition)); }
    ~BoundEnvironment() { core::bind_environment(nullptr); }
    BoundEnvironment(const BoundEnvironment&) = delete;
    BoundEnvironment& operator=(const BoundEnvironment&) = delete;

    void set_edition(std::u16string word) { desk_.scripted_environment().set_variable(u"TESSALHUB_EDITION", std::move(word)); }
    void clear_edition() { desk_.scripted_environment().unset_variable(u"TESSALHUB_EDITION"); }
    platform::sim::Desktop& desk() { return desk_; }

private:
    platform::sim::Desktop desk_;
};

}  // namespace tessal::test
