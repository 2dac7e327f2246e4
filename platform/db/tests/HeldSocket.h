#pragma once

// A seam of this test program: the next TCP socket any thread of the process asks for (the driver's, as it
// opens a connection) can be held back until the test lets it go, as a slow name look-up, a driver still
// loading or a busy machine delays it.
namespace heldsocket {

void holdNext();
bool waiting(); // a socket() call is held now
void release();

} // namespace heldsocket
