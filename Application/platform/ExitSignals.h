// SIGTERM, SIGINT and SIGHUP caught without ending the process: the handler
// only writes a byte into a socket pair, whose other end the shell watches
// and drains on its own thread.
#pragma once

namespace plat {

class ExitSignalPipe {
 public:
  // Installs the handlers; without the socket pair nothing is installed (Fd() is -1).
  ExitSignalPipe();
  // Puts the default actions back and closes the pair.
  ~ExitSignalPipe();
  ExitSignalPipe(const ExitSignalPipe&) = delete;
  ExitSignalPipe& operator=(const ExitSignalPipe&) = delete;

  // The end to watch for readability; -1 when none.
  int Fd() const;
  // Reads away what the handler wrote.
  void Drain();
};

}  // namespace plat
