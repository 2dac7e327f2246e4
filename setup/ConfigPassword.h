#pragma once

#include <string>

namespace setup {

// OPTIONS\PASSWORD_PROTECT_CONFIG_PASSWORD as stored in the tree (plain text; the file may be encrypted).
std::string storedConfigPassword();

// Why a new protection password is refused ("" when it is accepted): the current password must match
// the stored one, both new entries must match exactly, and the new one needs 5 characters or more.
std::string newPasswordProblem(const std::string& current, const std::string& new1, const std::string& new2);

// Installs the ask form behind the protected save's password seam (importing::RunWindowFactories).
void installConfigPasswordForm();

} // namespace setup
