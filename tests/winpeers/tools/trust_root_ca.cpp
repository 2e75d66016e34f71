// trust_root_ca: puts a test CA into, or takes it out of, the machine's
// trusted root certificates (the Root store of HKEY_LOCAL_MACHINE), the
// way an administrator installs an organisation's CA, so that WinHTTP
// trusts the servers it signed.
//   trust_root_ca add|remove FILE.pem
// Exit 0 when done, 1 when the store refused (the reason on standard
// error), 2 on bad arguments or a file that is not one PEM certificate.
//
// LocalMachine and not CurrentUser: adding to the user's Root store makes
// Windows ask the user in a dialog, the machine's store needs only
// administrator rights. The store is opened as its registry part
// (HKLM\Software\Microsoft\SystemCertificates\Root\Certificates, one key
// per certificate, named by its SHA-1 thumbprint), which is what the
// system store reads: under wine 8 a certificate deleted through the
// system store's collection stays in the registry, deleted from the
// registry store it is gone. Wine's chain engine reads that key in every
// process beside the host's own roots.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The DER bytes of the one certificate of a PEM file, or empty.
std::vector<BYTE> ReadPem(const char *path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (text.empty() || !CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                                            CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    return {};
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr)) {
    return {};
  }
  der.resize(size);
  return der;
}

int Refused(const char *what) {
  std::fprintf(stderr, "trust_root_ca: %s failed (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  const std::string verb = argv[1];
  if (verb != "add" && verb != "remove") return 2;
  const std::vector<BYTE> der = ReadPem(argv[2]);
  if (der.empty()) {
    std::fprintf(stderr, "trust_root_ca: %s is not a PEM certificate\n", argv[2]);
    return 2;
  }
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) return Refused("opening the LocalMachine Root store");
  int status = 0;
  if (verb == "add") {
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                          static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                          nullptr)) {
      status = Refused("adding the certificate");
    }
  } else {
    // Found by its SHA-1 thumbprint, the name of its registry key.
    BYTE thumbprint[20] = {};
    DWORD size = sizeof thumbprint;
    PCCERT_CONTEXT wanted =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    CRYPT_HASH_BLOB hash{size, thumbprint};
    PCCERT_CONTEXT found = nullptr;
    if (wanted != nullptr &&
        CertGetCertificateContextProperty(wanted, CERT_SHA1_HASH_PROP_ID, thumbprint, &size)) {
      found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &hash, nullptr);
    }
    if (found == nullptr) {
      std::fprintf(stderr, "trust_root_ca: %s is not in the LocalMachine Root store\n", argv[2]);
      status = 1;
    } else if (!CertDeleteCertificateFromStore(found)) {  // frees found
      status = Refused("removing the certificate");
    }
    if (wanted != nullptr) CertFreeCertificateContext(wanted);
  }
  CertCloseStore(store, 0);
  return status;
}
