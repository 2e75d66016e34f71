// CSNMPMediator: moves the datagrams of SNMPv1 request objects. It owns
// one UDP socket, sends a request object's datagram to a device, waits
// for one answer and hands it back to the same object to parse.
#pragma once

#include <v2coms/export.h>
#include <v2coms/vsocket.h>
#include <v2util/cvstring.h>

#include <cstdint>
#include <memory>

class CUtilBase;

// One wait and one datagram per exchange: no retransmission, and no
// second wait for an answer with the right request-id. Used by one thread
// at a time.
class V2COMS_API CSNMPMediator {
 public:
  // The agent port every request goes to unless Initialize says otherwise.
  static constexpr int32_t kSnmpPort = 161;
  // How long GetResponse waits for the answer.
  static constexpr int32_t kResponseWaitSeconds = 2;
  // How many late datagrams one ClearSocket throws away at most, so that a
  // flood cannot hold an exchange for ever.
  static constexpr int32_t kMaxDrainedDatagrams = 1000;

  // Port 161, no buffer, no socket.
  CSNMPMediator();
  ~CSNMPMediator();
  CSNMPMediator(const CSNMPMediator &) = delete;
  CSNMPMediator &operator=(const CSNMPMediator &) = delete;

  // Sets the destination port, creates the request buffer and a UDP socket
  // of the family of localAddress (IPv6 when it is an IPv6 address, else
  // IPv4). With a blank localAddress the socket stays unbound and the
  // result is 1 (0 when the socket could not be made). Otherwise the
  // socket is bound to that address with a free port and allowed to send
  // broadcasts: 0 on success, -1 on failure (the socket's error is then
  // pending in the error store).
  int Initialize(const CVString &localAddress, int32_t port);

  // Builds the request's datagram and sends it to deviceAddress (an IPv4
  // or IPv6 address, or a host name that resolves) at the port. Late
  // datagrams waiting on the socket are dropped first. Returns the bytes
  // sent; 0 when the address is not usable or the request built nothing
  // (a failed build leaves 14002 pending); -1 when never initialised, on a
  // send failure (its Winsock number pending) or when memory runs out.
  int SendRequest(const CVString &deviceAddress, CUtilBase *request);

  // Waits up to 2 s for one datagram and gives it to the request's
  // ParseResponse, whose result is returned. 0 with 14005 pending when
  // nothing arrived; -1 when never initialised or on a wait or read
  // failure (a datagram longer than 1472 bytes is one): that failure's
  // code is consumed here, none is left pending.
  int GetResponse(CUtilBase *request);

  // SendRequest (which drops late datagrams first) and, when a datagram
  // went out, GetResponse.
  // The result of the last step: nothing sent gives SendRequest's 0 or -1
  // at once, with no wait.
  int Execute(const CVString &deviceAddress, CUtilBase *request);

 private:
  // Reads and drops the datagrams already waiting on the socket (at most
  // kMaxDrainedDatagrams); returns how many.
  int ClearSocket();

  std::unique_ptr<uint8_t[]> m_pBuffer;
  int32_t m_nPort;
  CVSocket m_Socket;
};
