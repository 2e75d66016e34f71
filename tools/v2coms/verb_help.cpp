// The help texts of the verbs and their printing.
#include "verb_help.h"

namespace v2coms_tool {

namespace {

constexpr const char kProgramUsage[] =
    "usage: v2coms [--json] [--verbose] [--setting KEY=VALUE]... VERB [ARGUMENTS]\n"
    "       v2coms --version\n"
    "       v2coms help [VERB]\n";

constexpr const char kGlobalOptions[] =
    "global options (before or after the verb):\n"
    "  --json                 machine output on standard output (see the README for each verb's shape)\n"
    "  --verbose              say more on standard error\n"
    "  --setting KEY=VALUE    override one setting of the settings file for this run (before the verb)\n"
    "  -h, --help             this help\n";

const std::vector<VerbHelp> kHelp = {
    {"snmp", "get|getnext|walk|set", "read and write printer variables over SNMPv1 or SNMPv3",
     "Output is net-snmp's with no MIBs loaded (snmpget/snmpwalk -On): OID = TYPE: VALUE.\n"
     "options (net-snmp's letters):\n"
     "  -v 1|3                 the SNMP version; without it SNMPv1, SNMPv3/SHA and SNMPv3/MD5 are tried\n"
     "                         in turn and the one that answered is remembered for the address\n"
     "  -c COMMUNITY           SNMPv1 community (default public; private for set)\n"
     "  -u USER -l authPriv -a SHA|MD5 -A PASSPHRASE -x DES -X PASSPHRASE\n"
     "                         SNMPv3 security (defaults: the snmpv3.* settings)\n"
     "  -Oq                    quick output: OID VALUE, without '=' and the type\n"
     "  -Ov                    the value only, without the OID\n"
     "  -t SECONDS             wait this long for each answer of an SNMPv1 exchange (net-snmp's -t)\n"
     "  -r RETRIES             send an SNMPv1 request this many more times without an answer (-r)\n"
     "                         (-t and -r are refused with -v 3 and when the version is probed: those\n"
     "                         exchanges keep the library's own waits)\n"
     "  TYPE of set: i INTEGER, s STRING, o OBJECT IDENTIFIER\n"
     "exit 0 on an answer, 1 when the agent refused or did not answer (the reason on standard error),\n"
     "2 for a wrong command line.",
     "v2coms snmp get -v 1 -c public 192.0.2.10 1.3.6.1.2.1.1.5.0\n"
     "v2coms snmp walk -v 1 -Oq 192.0.2.10 1.3.6.1.2.1.43.11\n"
     "v2coms snmp get -v 1 -t 5 -r 2 -Ov 192.0.2.10 1.3.6.1.2.1.1.2.0\n"
     "v2coms snmp set -v 1 -c private 192.0.2.10 1.3.6.1.2.1.1.6.0 s 'Room 12'"},
    {"http", "get|post", "download or post over HTTP and HTTPS through the library's engine",
     "options:\n"
     "  -o FILE                write the body to FILE, replaced only when the request succeeds\n"
     "                         (default: standard output, as the data arrives)\n"
     "  --data-file FILE       the body to post (post)\n"
     "  --header 'Name: value' an extra request header (post; may be repeated)\n"
     "  --timeout MS           give up after MS milliseconds\n"
     "  --no-proxy             ignore the proxy settings\n"
     "  --insecure             accept a server certificate that does not verify\n"
     "  --bypass               honour the user's proxy bypass list (no_proxy)\n"
     "The body of an error answer (404, 500) goes to standard output, never to the -o file.\n"
     "exit 0 when the request succeeded, 1 when it failed, 3 when the server answered 401.",
     "v2coms http get http://192.0.2.10/index.html -o index.html\n"
     "v2coms http post https://192.0.2.10/upload --data-file job.xml --header 'Content-Type: text/xml'"},
    {"identify", "", "identify one printer and ask it for its capabilities",
     "Asks ADDRESS (an IPv4 or IPv6 address or a host name) for sysObjectID, then system name, model,\n"
     "location and contact over SNMP (or its HTTP attribute service), then whether it is a printer,\n"
     "prints on both sides, in colour, and which of PostScript, PCL and PCL XL it speaks.\n"
     "options:\n"
     "  --community C, -c C    SNMPv1 community (default: the library's, public)\n"
     "  --ping                 ping it first (2 attempts of 150 ms) and give up when it does not answer\n"
     "  --fresh                ask the device even when it failed identification less than 600 s ago\n"
     "                         (the library then leaves it alone); what it answers replaces the memory\n"
     "exit 0 when it was identified, 1 when not (the reason on standard error), 2 for a wrong command\n"
     "line.",
     "v2coms identify 192.0.2.10\n"
     "v2coms --json identify --fresh --community office 192.0.2.10"},
    {"ping", "", "ICMP echo to one address",
     "options:\n"
     "  --timeout MS           wait this long for each answer (default 1000, at most 60000)\n"
     "  --attempts N           send at most N echo requests (default 3, at most 100)\n"
     "exit 0 when the address answered, 1 when not (the reason on standard error).",
     "v2coms ping 192.0.2.10\n"
     "v2coms ping --timeout 200 --attempts 1 printer.example.test"},
    {"interfaces", "", "the host's IPv4 networks as the library sees them",
     "One line per IPv4 adapter that is up and not loopback: address, mask, location name.",
     "v2coms interfaces\n"
     "v2coms --json "
     "interfaces"},
    {"abook", "", "read a multifunction printer's fax address book",
     "options:\n"
     "  --password N           the device's address-book password (a number)\n"
     "  --encrypt              encrypt the command packets (needs the abook.packet_key setting)\n"
     "exit 0 when the book was read (empty included), 1 when not.",
     "v2coms abook 192.0.2.10\n"
     "v2coms abook --password 1234 192.0.2.10"},
    {"discover", "", "find printers on the host's networks, named networks, USB and walk-up",
     "options:\n"
     "  --types sweep,broadcast,usb,dnssd\n"
     "                                the methods (default sweep,broadcast over the host's networks, and\n"
     "                                dnssd, the printers announced over multicast DNS, when the Avahi\n"
     "                                daemon answers)\n"
     "  --network ADDRESS/MASK        sweep this network instead of the host's (may be repeated); MASK\n"
     "                                is dotted or a prefix length; a /32 or /31 names one or two\n"
     "                                addresses, which are identified directly\n"
     "  --extend                      also sweep the networks of the printers behind the host's TCP/IP\n"
     "                                printer queues\n"
     "  --walkup SECONDS              listen this long for walk-up announcements\n"
     "  --community COMMUNITY         the SNMPv1 community of the sweep and the identification\n"
     "  --pdl any|postscript|pcl|pclxl   report only printers that speak this language\n"
     "  --timeout SECONDS             stop after SECONDS (default 3600)\n"
     "A progress line is drawn while it runs when standard error is a terminal; with --verbose one\n"
     "line per sweep pass, and one line per device that answered and was not reported, with the\n"
     "reason (identification failed, not a printer, left out by the model or language filter).\n"
     "exit 0 when discovery finished (also when it found nothing), and when --timeout ended it first:\n"
     "the devices printed were found, but not every address was asked, so others may be missing (a\n"
     "note on standard error says so; with --json the last line says \"complete\":false); 1 when the\n"
     "built-in limit of 3600 s ended it; 130 after Ctrl-C, which prints what was found so far; 2 for a\n"
     "wrong command line.",
     "v2coms discover\n"
     "v2coms discover --network 192.168.5.0/24 --json\n"
     "v2coms --verbose discover --network 10.1.2.0/255.255.255.0 --community office\n"
     "v2coms discover --network 10.1.2.7/32 --pdl postscript\n"
     "v2coms discover --types usb"},
    {"cloud", "login|status|job", "sign in to the cloud print service and submit jobs",
     "options:\n"
     "  --printer NAME         the print queue the sign-in belongs to (always needed)\n"
     "  --login-url URL        the service's sign-in address (login)\n"
     "  --company ID           the company identifier (login)\n"
     "  --name JOBNAME         the job's name (job; default the file name)\n"
     "  --timeout SECONDS      the job's time limit (login, job)\n"
     "exit 0 on success; status exits 3 when no valid sign-in is stored.",
     "v2coms cloud login --printer Office\n"
     "v2coms cloud status --printer Office\n"
     "v2coms cloud job --printer Office report.pdf --name 'Monthly report'"},
    {"usb", "list|print|status", "USB printers: list them, print to one, talk to its status channel",
     "options:\n"
     "  --product-id PID       print to the first printer with this product ID (print)\n"
     "  -o FILE                write the status response to FILE (status)\n"
     "list prints nothing but its heading line (and [] with --json) on a machine without USB printers\n"
     "or without a USB bus at all; an unreadable sysfs is an error (exit 1).",
     "v2coms usb list\n"
     "v2coms usb print --product-id 0005 page.prn\n"
     "v2coms usb status lp0 '<get-status/>'"},
    {"ports", "", "the printer queues and the TCP/IP hosts behind them",
     "One line per CUPS queue: name, device URI, and the host that port discovery asks (- when the\n"
     "queue is not a TCP/IP port).",
     "v2coms ports\n"
     "v2coms --json ports"},
};

template <typename Visit>
void ForEachLine(const std::string &text, Visit visit) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    visit(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

const std::vector<VerbHelp> &AllVerbHelp() {
  return kHelp;
}

const VerbHelp *FindVerbHelp(const std::string &name) {
  for (const VerbHelp &help : kHelp) {
    if (name == help.name) return &help;
  }
  return nullptr;
}

bool AsksForHelp(const std::vector<std::string> &words) {
  for (const std::string &word : words) {
    if (word == "--") return false;
    if (word == "--help" || word == "-h") return true;
  }
  return false;
}

void PrintVerbHelp(FILE *out, const Verb &verb) {
  // The usage lines start with the verb: they become command lines.
  std::fprintf(out, "usage:\n");
  const std::string verbName = verb.name;
  ForEachLine(verb.usage, [&](const std::string &line) {
    const bool command = line.rfind(verbName + " ", 0) == 0 || line == verbName;
    std::fprintf(out, "  %s%s\n", command ? "v2coms " : "", line.c_str());
  });
  if (const VerbHelp *help = FindVerbHelp(verb.name)) {
    std::fprintf(out, "\n%s\n\n%s\nexamples:\n", help->details, kGlobalOptions);
    ForEachLine(help->examples, [&](const std::string &line) { std::fprintf(out, "  %s\n", line.c_str()); });
  }
}

void PrintProgramHelp(FILE *out) {
  std::fprintf(out, "%s\n%s\nverbs:\n", kProgramUsage, kGlobalOptions);
  for (const Verb &verb : AllVerbs()) {
    const VerbHelp *help = FindVerbHelp(verb.name);
    std::string name = verb.name;
    if (help != nullptr && *help->subverbs != '\0') name += std::string(" ") + help->subverbs;
    std::fprintf(out, "  %-28s %s\n", name.c_str(), help != nullptr ? help->summary : "");
  }
  std::fprintf(out, "\n'v2coms VERB --help' shows a verb's options and examples; 'man v2coms' all of it.\n");
}

}  // namespace v2coms_tool
