// What the whole program shares between downloads: the HTTP library's start-up and clean-up,
// and the certificate store every TLS connection uses.
#pragma once

#include <string>

namespace engine {

/// The HTTP library's global start-up, once at program start. false when it fails.
bool InternetStartup();
/// The matching clean-up at program end.
void InternetCleanup();

/// Trusts only the certificates in this file instead of the system's store (tests and
/// benchmarks with their own certificate authority). "" goes back to the system's store.
void UseCaFileForTesting(const std::string& path);
/// How many times the certificate store has been loaded since the program started.
int CaStoreLoadsForTesting();

}  // namespace engine
