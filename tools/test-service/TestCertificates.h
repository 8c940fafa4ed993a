// TestCertificates: the test service's own certificate authority and the server certificate it
// signs for 127.0.0.1 and localhost, made on first start and kept in the state folder, so that a
// restarted service is still trusted by the clients that trust its CA.
#pragma once

#include <filesystem>

namespace testservice::TestCertificates {

struct Files {
    std::filesystem::path authority;
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// Makes whatever is missing in the folder; keys are written readable by the owner only.
Files ensure(const std::filesystem::path& folder);

} // namespace testservice::TestCertificates
