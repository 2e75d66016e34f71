# The test cases that cannot pass in the Windows build under wine, each
# with the reason: what wine or the C runtime lacks, or a case that checks
# the Linux backend's own files. They are left out of the case lists, and
# each shows in ctest as a skipped test "Wine.Skipped.<case>" whose output
# is the reason. The test files left out of the Windows build show the same
# way, as "Wine.SkippedFile.<file>".
set(V2_WINE_SKIP_REASONS
  # What wine does differently from Windows.
  "CVSocketBindTest.OtherFamilyIsRetriedOnceInTheIPv4Form=wine's bind answers an address of the other family with WSAEOPNOTSUPP (10045), not WSAEAFNOSUPPORT, so no retry is made"
  "CVSocketBindTest.FailedRetryStoresTheFirstError=wine's bind answers an address of the other family with WSAEOPNOTSUPP (10045), not WSAEAFNOSUPPORT"
  "CSNMPMediatorTest.InitializeResultTellsBoundFromUnbound=wine binds a UDP socket to an address no interface has (192.0.2.1)"
  "CErrorMapTest.NothingPendingGivesCodeZeroWithItsText=wine's FormatMessageW text for error 0 is 'Success.', not Windows' 'The operation completed successfully.'"
  "CIPAddressPingTest.LoopbackAddressesAnswer=wine has no ICMPv6 (Icmp6CreateFile), so ::1 does not answer"
  "IcmpEchoSocketTest.StaleReplyOfEarlierRequestIsSkipped=wine's IcmpSendEcho2 waits for the reply even with a time-out of 0 instead of giving IP_REQ_TIMED_OUT"
  "CDataEncrypterTest.AnyFlippedByteMakesDecryptionFail=wine's DPAPI does not refuse a blob whose header bytes were changed (and the case measures the Linux AES-GCM layout)"
  # What WinHTTP under wine does differently from the Linux HTTP backend
  # (the scripted servers of vhttp_test.cpp).
  "VHttpTransportTest.ClosingAStalledTransferEndsItWithinAMillisecondOrSo=WinHTTP under wine does not cancel a pending read when its handle closes, so the stalled read never ends"
  "VHttpEngineTest.ALimitEndsAStalledBodyAtTheDeadlineKeepingWhatArrived=WinHTTP under wine does not cancel a pending read when its handle closes, so the stalled body never ends"
  "VHttpEngineTest.EndlessHeadsAndBodiesAreCutOff=WinHTTP under wine does not cancel a pending read when its handle closes, so a head or body trickling for ever is never cut off"
  "VHttpEngineTest.AStopFromAnotherThreadEndsTheBodyWithinAHundredMilliseconds=WinHTTP under wine does not cancel a pending read when its handle closes, so the stop never ends the stalled body"
  "VHttpEngineTest.ServersThatCloseEarlyEndTheRequestAsTheyShould=wine reports a hang-up before any answer as 12152 (the Linux backend: 12030), and takes a head cut off in its middle as a complete answer"
  "VHttpEngineTest.AThousandBytesInPiecesOfSixAndFourHundredReportSixtyThenHundred=WinHTTP under wine completes a read only when its buffer is full or the body ends, so the 600 bytes before the pause are not reported on their own (no 60 %)"
  "VHttpEngineTest.AnIPv6LiteralHostIsReachedInBrackets=WinHTTP under wine writes an IPv6 literal into the Host header without brackets (Host: ::1:port)"
  "VHttpEngineTest.TheOtherProtocolStartsFromWhereTheBufferStoodAtEntry=wine reports a hang-up in the TLS handshake as 12157 (secure channel error), the Linux backend as 12175"
  "VHttpEngineTest.ARefusedHandshakeIsASecureFailureEveryTime=wine reports a hang-up in the TLS handshake as 12157 (secure channel error), the Linux backend as 12175"
  "VHttpEngineTest.HeadsThatAreTooLongAndRedirectLoopsSayWhy=WinHTTP under wine takes a response head of 10 MB without 12183 (header too long)"
  # The Linux backend's files and formats, which Windows does not have.
  "VHttpSinkTest.AFileSinkWritesADeviceInPlace=writes the Linux device /dev/null, which Windows does not have (its null device is NUL)"
  "VHttpSinkTest.AFileSinkIntoAPipeWhoseReaderLeftFailsAndTheProgramGoesOn=writes into a FIFO, which Windows does not have in its file system"
  "HttpTransportHandlesTest.OptionsReadBackAsSet=sets every bit of the security flags, which the Linux backend keeps, while WinHTTP refuses bits outside its SECURITY_FLAG_IGNORE_* set with ERROR_INVALID_PARAMETER"
  "HttpTransportTest.ProxyConfigurationComesFromTheEnvironment=the Linux backend reads the proxy from the environment, while on Windows it is the user's Internet settings (WinHttpGetIEProxyConfigForCurrentUser)"
  "IcmpEchoSocketTest.RejectsBadArguments=expects the Linux ICMP socket's numbers (WSAENOTSOCK for a closed socket, ERROR_INVALID_PARAMETER for an oversized payload), while the ICMP handle gives ERROR_INVALID_PARAMETER and IP_BUF_TOO_SMALL"
  "DiscoveryDnssdTest.WithoutADaemonSaysSoOnceAndStillCompletes=tests the Linux backend's Avahi client, and DNS-SD is not built on Windows yet"
  "CDataEncrypterTest.BlobIsThePlainTextLengthAndTheFixedOverhead=measures the Linux AES-GCM blob (DPAPI's blob is longer)"
  "CDataEncrypterTest.DefaultKeyFileIsPrivateInTheUserDataDirectory=DPAPI keeps no key file"
  "CDataEncrypterTest.KeyFileIsCreatedPrivateWhateverTheUmask=DPAPI keeps no key file"
  "CDataEncrypterTest.RefusesKeyFileThatIsNotPrivate=DPAPI keeps no key file"
  "CDataEncrypterTest.RefusesSymbolicLinkAndKeyOfWrongLength=DPAPI keeps no key file"
  "RegistryKeyTest.EachHiveIsAStoreFileOfItsOwn=looks for the Linux store's SQLite files"
  "RegistryKeyTest.StoreFailureThrows=breaks the Linux store's SQLite file"
  "VMutexTest.UnusableRunDirectoryGivesWaitFailed=Windows mutexes live in the kernel: no lock files"
  "DeviceDiscoveryPortsTest.NoReachablePrintSystemGivesFalseAndStartsNothing=points the Linux backend's CUPS server nowhere, while the Windows backend asks the spooler (EnumPorts), which always answers"
  "USBStatusTest.FindsThePrinterByItsPortName=enumerates the Linux backend's sysfs fixture tree, while the Windows backend lists the devices through the Setup API"
  "USBStatusTest.EarlierPipesStayWhenTheDeviceHasNoStatusInterface=enumerates the Linux backend's sysfs fixture tree, while the Windows backend lists the devices through the Setup API"
  "USBStatusTest.WithoutUsbEnumerationNothingIsFound=points the Linux backend's sysfs root nowhere, while the Windows backend's Setup API is always there"
  "USBDiscoveryTest.ReportsPrintersWhosePortOpensAndWhoseDeviceIdNamesAModel=enumerates the Linux backend's sysfs fixture tree and usblp nodes, while the Windows backend lists the devices through the Setup API"
  "USBDiscoveryTest.LeavesOutPrintersWhosePortDoesNotOpen=enumerates the Linux backend's sysfs fixture tree and usblp nodes, while the Windows backend lists the devices through the Setup API"
  "USBDiscoveryTest.ObjectsKeepTheRootsTheyWereMadeWith=enumerates the Linux backend's sysfs fixture tree and usblp nodes, while the Windows backend lists the devices through the Setup API"
  "USBDiscoveryTest.ListsEveryPrinterInterface=enumerates the Linux backend's sysfs fixture tree and usblp nodes, while the Windows backend lists the devices through the Setup API"
  "USBDiscoveryTest.FindsNothingWithoutPrintersOrWithoutUsb=points the Linux backend's sysfs root at a folder without a USB bus, while the Windows backend's Setup API is always there"
  "DeviceDiscoveryUsbTest.ReportsTheFixturePrintersAsUsbAndCompletes=enumerates the Linux backend's sysfs fixture tree, while the Windows backend lists the devices through the Setup API"
  "DeviceDiscoveryUsbTest.ModelFilterAppliesToUsbRecords=enumerates the Linux backend's sysfs fixture tree, while the Windows backend lists the devices through the Setup API"
  "VerbHelpTest.ManualPageRendersAndCoversEveryVerbAndOption=renders the manual page with man and groff, which are installed with the Linux program only"
  "VerbHelpTest.CompletionOffersEveryVerbSubVerbAndOption=runs the bash completion, which is installed with the Linux program only"
  "DiscoverVerbTest.ProgressIsDrawnOnATerminal=gives the program a terminal through util-linux's script"
  "DiscoverVerbTest.CtrlCPrintsWhatWasFoundAndExits130=sends SIGINT with kill, while a Windows console program gets CTRL_C_EVENT"
  # wine binds only the addresses its interfaces list.
  "DiscoveryLoopbackSweepTest.ReportsEachPrinterOnceAndDropsHostileAnswers=wine binds only the addresses of its interfaces (127.0.0.1), not the agents' 127.213.X.N"
  "DiscoveryLoopbackSweepTest.EachRequestIdNamesTheAddressItWasSentTo=wine binds only the addresses of its interfaces (127.0.0.1), not the agents' 127.213.X.N"
  "DiscoveryLoopbackSweepTest.LanguageAndModelFilterNarrowTheReports=wine binds only the addresses of its interfaces (127.0.0.1), not the agents' 127.213.X.N"
  "DiscoveryLoopbackSweepTest.AnotherCommunityFindsNothing=wine binds only the addresses of its interfaces (127.0.0.1), not the agents' 127.213.X.N"
  "DiscoveryLoopbackSweepTest.ShutDownStopsTheSweepAndSilencesIt=wine binds only the addresses of its interfaces (127.0.0.1), not the agents' 127.213.X.N"
  # What wine's C runtime does differently from Windows'.
  "UtcTimeTest.FormatFollowsTheTimeZone=wine's msvcrt writes %Z without the name's last letter ('CE' for CET)"
)

# The test files left out of the Windows build, each with the reason.
set(V2_WINE_SKIPPED_FILES
  "commdll/usbprint_test.cpp=tests the Linux USB backend's usblp nodes (files and FIFOs of a fixture folder), while the Windows backend opens the Setup API's device interfaces"
  "tools/cmd_usb_test.cpp=runs the usb verb on the Linux USB backend's sysfs fixture tree and usblp nodes, while the Windows backend lists the devices through the Setup API"
)
foreach(entry IN LISTS V2_WINE_SKIPPED_FILES)
  string(FIND "${entry}" "=" at)
  string(SUBSTRING "${entry}" 0 ${at} file)
  math(EXPR reasonAt "${at} + 1")
  string(SUBSTRING "${entry}" ${reasonAt} -1 reason)
  string(REGEX REPLACE "[/.]" "_" name "${file}")
  add_test(NAME Wine.SkippedFile.${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped under wine: ${reason}")
  set_tests_properties(Wine.SkippedFile.${name} PROPERTIES LABELS unit SKIP_REGULAR_EXPRESSION "skipped under wine")
endforeach()

set(V2_EMULATOR_SKIPS)
foreach(entry IN LISTS V2_WINE_SKIP_REASONS)
  string(FIND "${entry}" "=" at)
  string(SUBSTRING "${entry}" 0 ${at} name)
  math(EXPR reasonAt "${at} + 1")
  string(SUBSTRING "${entry}" ${reasonAt} -1 reason)
  list(APPEND V2_EMULATOR_SKIPS ${name})
  add_test(NAME Wine.Skipped.${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped under wine: ${reason}")
  set_tests_properties(Wine.Skipped.${name} PROPERTIES LABELS unit SKIP_REGULAR_EXPRESSION "skipped under wine")
endforeach()
