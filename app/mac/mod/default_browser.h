#pragma once

// Asking the system to make this browser the default for web links. Main thread only.

namespace orbitnest::mac {

// Asks for the http and https schemes when the program runs from an application bundle (the
// answer is not waited for), else registers nothing; the message says which. It goes to the
// target window's settings window while that is shown, else to an alert.
void register_as_default_browser();

}  // namespace orbitnest::mac
