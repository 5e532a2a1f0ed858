// werift's DTLS client fails its handshake when a HelloVerifyRequest comes a
// second time: on a loaded machine its ClientHello is sent again before the
// first answer arrives, the server answers both, and the client, already
// past that step, takes the second answer for an error ("failed" while the
// other end reports "connected"). A client that has moved on may ignore the
// repeat: its own retransmission covers a lost answer. This drops the
// repeat before werift handles it, for every werift peer in this process;
// importing the module is enough.

import { DtlsSocket } from "werift";

const HELLO_VERIFY_REQUEST = 3;
/** The client's flight that answers a HelloVerifyRequest. */
const CLIENT_HELLO_WITH_COOKIE = 3;

const original = DtlsSocket.prototype.handleFragmentHandshake;
if (!original.ignoresRepeatedHelloVerify) {
  const patched = function handleFragmentHandshake(messages) {
    return original
      .call(this, messages)
      .filter(
        (handshake) =>
          !(handshake.msg_type === HELLO_VERIFY_REQUEST && this.dtls.flight >= CLIENT_HELLO_WITH_COOKIE),
      );
  };
  patched.ignoresRepeatedHelloVerify = true;
  DtlsSocket.prototype.handleFragmentHandshake = patched;
}
