#pragma once

#include "cloud/CloudSettings.h"

#include <string>
#include <vector>

namespace cloud {

// What the options form's Load found: the operations below the cloud user's tenant.
struct OperationsLoad
{
    bool usersFailed = false; // the users look-up answered with an error: the list is not to be changed
    bool failed = false;      // an exchange failed or an answer could not be read; error says why
    std::string error;
    bool calledOff = false; // the operator called a request off (its box said so): nothing failed, nothing changed
    std::vector<std::string> operationNames; // in list order
};

// The Load button without its window: token, users (with the user name typed in the form), operation
// types, operations of the user's tenant. Fills the lookup state's operation lists.
OperationsLoad LoadOperations(const CloudSettings& settings, const std::string& formUser);

// At apply: the id of the operation named comboText in the last operations scan. No scan yet, or no
// match: operationId keeps its value; a scan that found nothing: it becomes empty.
void LookupPlantId(const std::string& comboText, std::string& operationId);

} // namespace cloud
