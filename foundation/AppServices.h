#pragma once

namespace foundation {

class NVXConfiguration;
class NVXLoggerTXT;
class NVXmsgBoxHandler;

// The process-wide service objects. Created on first use, the message handler and the
// configuration already logging to AppLog. References stay valid until resetAppServices.
NVXLoggerTXT& AppLog();
NVXmsgBoxHandler& AppMsgBox();
NVXConfiguration& AppConfig();

// Replaces all three by fresh objects (tests); earlier references become invalid.
void resetAppServices();

} // namespace foundation
