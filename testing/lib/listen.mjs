// Listening and stopping for the stand-ins' HTTP servers. Tests must never
// leak a server or a socket, so `stop` destroys every open connection,
// including those of requests that a test made hang on purpose.

/**
 * Starts `server` on `host`:`port` (0 picks a free port) and returns its
 * origin and a `stop` that closes the listener and every open socket.
 */
export async function listen(server, { host, port }) {
  const sockets = new Set();
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.once("close", () => sockets.delete(socket));
  });

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve();
    });
  });

  const address = server.address();
  const hostText = address.family === "IPv6" ? `[${address.address}]` : address.address;
  const origin = `http://${hostText}:${address.port}`;

  let stopping = null;
  const stop = () => {
    stopping ??= new Promise((resolve) => {
      server.close(() => resolve());
      for (const socket of sockets) socket.destroy();
    });
    return stopping;
  };
  return { origin, stop };
}
