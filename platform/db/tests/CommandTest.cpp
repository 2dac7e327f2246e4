#include "platform/db/Command.h"
