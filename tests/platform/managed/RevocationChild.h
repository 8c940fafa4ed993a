// A second process for the revocation crash test: the test binary started again with
// TK_REVOCATION_CHILD set, acting as the owner's computer on the folder and keyring items the
// parent made, before any test main runs. It says "ready", adds a code and says "added", revokes
// the device named in TK_REVOCATION_CHILD and says "revoked" (or "failed <message>"), syncs and
// says "synced". The parent kills it somewhere on the way.
#pragma once

#include <QProcess>
#include <filesystem>
#include <memory>
#include <string>

#include "TestService.h"
#include "common/Uuid.h"

namespace tallykeep::revocationtest {

// What the child needs to find the owner's computer and the service.
struct ChildSetting {
    TestServiceAddress service;
    std::string keyringService;
    std::filesystem::path keyringLock;
    std::filesystem::path folder;
    Uuid vaultID;
    // The code it adds and the device it revokes.
    std::string code;
    std::string target;
};

std::unique_ptr<QProcess> startChild(const ChildSetting& setting);

} // namespace tallykeep::revocationtest
