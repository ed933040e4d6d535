#pragma once
// SIGINT and SIGTERM as a request to stop: the program is told, finishes
// what it must (lists what was done, removes its browser's profile and its
// temporary files) and exits with 128 + the signal's number.
//
//   StopSignals& stop = StopSignals::install();
//   loop until stop.requested() ... poll stop.wakeFd() to wake at once ...
//   return stop.exitStatus();

namespace orvessa::platform::posix {

class StopSignals {
 public:
  // Installs the handlers (once per process; later calls return the same
  // object). The first signal asks for the stop; a second one ends the
  // program at once, as the signal's default does.
  static StopSignals& install();

  bool requested() const;
  // The signal that asked for the stop; 0 before any.
  int signal() const;
  // 128 + signal(): 130 for SIGINT, 143 for SIGTERM.
  int exitStatus() const { return 128 + signal(); }
  // Readable from the moment a stop is asked for (and from then on): a
  // loop that polls it wakes at once.
  int wakeFd() const;

 private:
  StopSignals() = default;
};

}  // namespace orvessa::platform::posix
