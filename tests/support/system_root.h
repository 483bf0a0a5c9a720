#pragma once

// A test CA among the system's trusted roots while the object lives, so a
// client that is given no CA file of its own trusts it: the road the program
// takes. Only under Wine, whose store belongs to the test run's own prefix;
// the store of a real machine is never touched.

#include <string>

namespace tessal::test {

class SystemRoot {
public:
    explicit SystemRoot(const std::string& certificate_pem);
    ~SystemRoot();
    SystemRoot(const SystemRoot&) = delete;
    SystemRoot& operator=(const SystemRoot&) = delete;

    bool added() const { return added_; }
    // Why the certificate was not added (for the skip line).
    const std::string& why_not() const { return why_not_; }

private:
    std::string der_;  // the certificate as the store holds it, to remove it again
    bool added_ = false;
    std::string why_not_;
};

}  // namespace tessal::test
