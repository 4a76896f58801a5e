// Leaks of the libraries this program uses that its own code cannot free,
// for the leak check of the AddressSanitizer build (linked into every program
// and test of that build only).
//
// libjack keeps JACK's metadata in a Berkeley DB environment under
// /dev/shm/jack_db-<uid>, which a JACK server removes when it stops. A client
// that opens while another server on the machine stops can find the folder
// gone: the environment's open fails and libjack drops its handle without
// closing it, a few kilobytes of libdb's once per such open. A process that
// met that race would otherwise fail its leak check at the end of a clean
// run. The pattern names libdb's module: nothing of this program calls libdb.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdb-*.so\n";
}
