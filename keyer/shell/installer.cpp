// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/installer.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/timebase.h"
#include "keyer/shell/box_keyer.h"
#include "keyer/shell/box_server.h"
#include "keyer/shell/command_interface.h"
#include "keyer/shell/install_command_line.h"
#include "keyer/shell/keyer_port_record.h"
#include "keyer/shell/net_config.h"
#include "keyer/shell/net_keyer.h"
#include "keyer/shell/net_server.h"
#include "keyer/shell/status_report.h"
#include "platform/dos/command_line.h"
#include "platform/dos/console.h"
#include "platform/dos/resident.h"
#include "platform/dos/soft_int.h"
#include "platform/line/extra_contacts_line.h"
#include "platform/line/modem_line.h"
#include "platform/notice.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"
#include "platform/runtime_folder.h"
#include "platform/sound/side_tone.h"
#include "protocol/keyer_protocol.h"

namespace {

// The resident keyer's one record.
KeyerState State;
static_assert(std::is_trivially_copyable_v<KeyerState>, "the machine copies it when it plans");

// The machine the keyer runs on and what is wired to it. They live until the program ends.
struct Station : KeyerTimebase {
  std::unique_ptr<ModemLine> Line;
  std::unique_ptr<ExtraContactsLine> BoxPaddle;  // the line with the box's software paddle
  std::unique_ptr<SideTone> Tone;
  std::unique_ptr<Machine> Pc;
  std::unique_ptr<SpeakerTones> Tones;
  std::unique_ptr<KeyerDevices> Devices;
  VectorTarget OldSoftIntVector;
  int PreviousKeyerPort = 0;  // the port recorded by a keyer this one was hooked over
  std::unique_ptr<InstalledHandler> CommandVector;
  std::unique_ptr<NetKeyer> Net;          // the keying protocol's queue, on the tick
  std::unique_ptr<NetServer> NetThread;   // and its network thread
  std::unique_ptr<BoxKeyer> Box;          // the keyer box on the same queue, when it is on
  std::unique_ptr<BoxServer> BoxThread;   // and its port's thread
  struct Outputs final : MachineOutput {  // what the ticks emit, to both threads
    void Deliver(uint64_t token, std::chrono::nanoseconds time) override {
      for (MachineOutput* to : To) {
        if (to != nullptr) {
          to->Deliver(token, time);
        }
      }
    }
    MachineOutput* To[2] = {};
  } BothThreads;

  void Activate() override { ActivateTimebase(State, Pc->Io()); }
  void Deactivate() override { DeactivateTimebase(State, Pc->Io(), *Tones); }
};

Station* TheStation = nullptr;

void WriteLine(std::string_view text) {
  ConsoleWriteLine(text);
}

[[noreturn]] void FailExit(std::string_view first, std::string_view second) {
  WriteLine(first);
  WriteLine(second);
  Terminate(1);
}

std::vector<std::string> Parameters() {
  std::vector<std::string> params;
  for (int n = 1; n <= ParamCount() && n <= 5; ++n) {
    params.push_back(ParamStr(n));
  }
  return params;
}

// A keyer is resident on the built-in vector: show this copy's own settings, warn when the
// command line names another port than the loaded keyer drives, and re-arm the loaded keyer's
// timebase through its own command.
[[noreturn]] void SecondStart() {
  WriteLine("TORBA already loaded, parameters:");
  ConsoleWrite(StatusReport(State));
  const int named = ComPortNamed(ParamStr(1));
  const int loaded = RecordedKeyerPort(State.SoftIntNo);
  if (named != 0 && loaded != 0 && named != loaded) {
    ConsoleWrite(StatusReport(State));
    WriteLine("COM port cannot be changed during operation");
    WriteLine("reset computer and run TORBA again.");
  }
  Registers regs;
  regs.SetAh(KeyerFunction);
  regs.SetAl(CmdActivate);
  GetVector(State.SoftIntNo).Call(regs);
  FailExit("TSR Reactivated..", "");
}

// The vector goes back to the handler it held before; so does the port record of a keyer that
// handler may be.
void GiveBackPortRecord() {
  const Station& station = *TheStation;
  if (!station.OldSoftIntVector.IsNull() && station.PreviousKeyerPort != 0) {
    RecordKeyerPort(State.SoftIntNo, static_cast<uint8_t>(station.PreviousKeyerPort));
  } else {
    ForgetKeyerPort(State.SoftIntNo);
  }
}

// Ends the resident keyer: no more commands, key up and PTT off, the side-tone silent, the
// vector given back to the handler it held before, and the lines handed over to their device.
void EndResident() {
  Station& station = *TheStation;
  // Key up and PTT off at once; then no more commands (taking the vector away can wait for a call
  // in progress), and key up again in case that call keyed.
  station.Deactivate();
  station.Pc->Io().DisableInterrupts();
  station.BothThreads.To[0] = station.BothThreads.To[1] = nullptr;  // the ticks emit to neither
  station.Pc->Io().EnableInterrupts();
  station.NetThread.reset();
  station.BoxThread.reset();
  if (station.BoxPaddle) {
    station.BoxPaddle->Hold(0);  // no contact the host held stays closed
  }
  station.CommandVector->Remove(station.OldSoftIntVector);
  station.Deactivate();
  GiveBackPortRecord();
  station.Pc->Stop();
  station.Pc.reset();
  station.BoxPaddle.reset();
  station.Line.reset();
  station.Tone.reset();
  station.OldSoftIntVector = VectorTarget();  // its hidden link goes with it
}

// The keying protocol for loggers on the network; a port in use leaves the keyer without it.
void StartNetThread(Station& station) {
  std::string error;
  const std::optional<NetConfig> config = NetConfigFromEnvironment(State.ActivePort, &error);
  if (!config) {
    Notice("%s; no network keying", error.c_str());
    return;
  }
  if (!config->On) {
    return;
  }
  station.NetThread = NetServer::Start(*config, *station.Net, *station.Pc, &error);
  if (!station.NetThread) {
    Notice("network keying on %s: %s; the keyer runs without it", Describe(config->Listen).c_str(),
           error.c_str());
    return;
  }
  Notice("network keying on %s", Describe(config->Listen).c_str());
}

// The keyer box for loggers, on its setting: its port's link in the runtime folder. The ticks'
// tokens go to the network thread and the box's.
void StartBoxThread(Station& station) {
  if (station.Box) {
    const std::string link = RuntimeFolder() + "/" + BoxLinkName(State.ActivePort);
    std::string error;
    station.BoxThread = BoxServer::Start(link, *station.Box, State, *station.Pc, &error);
    if (!station.BoxThread) {
      Notice("keyer box on %s: %s; the keyer runs without it", link.c_str(), error.c_str());
    } else {
      Notice("keyer box on %s (%s)", link.c_str(), station.BoxThread->Port().Device().c_str());
    }
  }
  if (station.BoxThread) {
    station.BothThreads.To[0] = station.NetThread.get();
    station.BothThreads.To[1] = station.BoxThread.get();
    station.Pc->ConnectOutput(station.BothThreads);
  }
}

// The first start's command line: a bad interrupt number or port ends the program with its
// lines (the interrupt is checked first); else the settings go into the state, and the first two
// characters of X into ComArg with ComNumber what they read as.
void ReadFirstCommandLine() {
  const InstallCommandLine commandLine = ReadInstallCommandLine(Parameters());
  if (commandLine.Fault == CommandLineFault::BadInterrupt) {
    FailExit("Invalid soft. interrupt, must be 96-255 ($60-$FF)", "");
  }
  if (commandLine.Fault == CommandLineFault::BadComPort) {
    WriteLine("Invalid call. Use: TORBA X {M} {P} {S} {I}");
    WriteLine("X=COM (1,2) must be defined");
    WriteLine("M=Monitor (0,1)");
    WriteLine("P=Paddle interface connected (0,1)");
    WriteLine("S=Squeeze (0,1)");
    FailExit("I=Soft. Interrupt no. ($60-$FF), default $60", "");
  }
  ApplyInstallSettings(State, commandLine.Settings);
  const std::string comArg = ParamStr(1).substr(0, 2);
  comArg.copy(reinterpret_cast<char*>(State.ComArg.Chars), comArg.size());
  State.ComArg.Length = static_cast<uint8_t>(comArg.size());
  StrToInt(comArg, State.ComNumber);
}

void WriteBanner() {
  HighVideo();
  ConsoleWrite("\r\n");
  WriteLine("TORBA Utility V 2.21 b");
  WriteLine("");
  LowVideo();
}

// Whether another program holds the command vector, said in one line; the keyer keeps a way to
// it as its old vector.
void TakeOldVector(Station& station) {
  station.OldSoftIntVector = GetVector(State.SoftIntNo);
  if (!station.OldSoftIntVector.IsNull()) {
    WriteLine("\a\aSoftware int. in use, read doc file");
  } else {
    WriteLine("Software int. OK");
  }
  WriteLine("");
}

// The port's line. A device the user named that cannot be used ends the program here, with
// its reason said, before any vector is looked at or set.
void OpenLine(Station& station) {
  station.Line = OpenComLine(State.ActivePort, [](const std::string& what) {
    // A keyer without its device keys nothing: it ends, keyed up, so that the service that
    // runs it starts it again once the adapter is back.
    Notice("COM%d: %s: key up, PTT off; the keyer ends with exit code 1", State.ActivePort,
           what.c_str());
    EndResidentWith(1);
  });
  if (!station.Line) {
    FailExit("Unable to install TORBA", "");
  }
}

// The machine with the port's line and the side-tone, the speaker routines, the devices the
// command handler drives and the network queue on the tick.
void BuildStation(Station& station) {
  station.Tone = OpenSideTone();
  station.Pc = std::make_unique<Machine>(Machine::TimeSource::Real);
  station.Pc->AddHandlerState(&State, sizeof State);
  std::string error;
  const std::optional<bool> box = BoxOnFromEnvironment(State.ActivePort, &error);
  if (!box) {
    Notice("%s; no keyer box", error.c_str());
  }
  // With the box the machine reads the line through its software paddle; without, directly.
  if (box.value_or(false)) {
    station.BoxPaddle = std::make_unique<ExtraContactsLine>(*station.Line);
    station.Pc->ConnectLine(State.ActivePort, *station.BoxPaddle);
  } else {
    station.Pc->ConnectLine(State.ActivePort, *station.Line);
  }
  if (station.Tone) {
    station.Pc->ConnectSideTone(*station.Tone);
  }
  station.Tones = std::make_unique<SpeakerTones>(station.Pc->Io());
  station.Devices =
      std::make_unique<KeyerDevices>(KeyerDevices{station.Pc->Io(), *station.Tones, station});
  station.Net = std::make_unique<NetKeyer>(State, *station.Devices, *station.Pc);
  station.Pc->AddHandlerState(&station.Net->Record(), sizeof(NetKeyingState));
  if (station.BoxPaddle) {
    station.Box = std::make_unique<BoxKeyer>(State, *station.Devices, *station.Pc,
                                             station.Net->Sequencer(), station.BoxPaddle.get());
    station.Pc->AddHandlerState(&station.Box->Record(), sizeof(BoxKeyingState));
  }
}

// The command vector and the port's IRQ vector; the port record of a keyer hooked over is kept
// to give back, and this keyer's port recorded.
void HookVectors(Station& station) {
  station.CommandVector =
      SetVector(State.SoftIntNo, HandlerSignature, [](Registers& regs, InterruptCall& call) {
        CommandHandlerBesideNet(regs, call, State, *TheStation->Devices,
                                TheStation->OldSoftIntVector, *TheStation->Net);
      });
  if (!station.CommandVector) {
    FailExit("Unable to install TORBA", "");
  }
  if (station.Box) {
    station.Pc->SetInterruptVector(State.IrqVector, [] { TheStation->Box->Tick(); });
  } else {
    station.Pc->SetInterruptVector(State.IrqVector, [] { TheStation->Net->Tick(); });
  }
  station.PreviousKeyerPort = RecordedKeyerPort(State.SoftIntNo);
  if (RecordKeyerPort(State.SoftIntNo, State.ActivePort)) {
    OwnKeyerPortRecord(State.SoftIntNo);
  }
}

}  // namespace

int RunInstaller() {
  // The presence test looks at the built-in vector: the command line is not read yet. A
  // handler there that does not answer may be a busy keyer: a second one is not put beside it.
  switch (FindKeyer(State.SoftIntNo)) {
    case KeyerPresence::Loaded:
      SecondStart();
    case KeyerPresence::Silent:
      FailExit("Software int. does not answer, TORBA not installed", "");
    case KeyerPresence::Absent:
      break;
  }

  // First start. Ctrl-C cannot end the installer halfway: the end signals are held until the
  // keyer is resident, and then they end it in order.
  ReadFirstCommandLine();
  WriteBanner();
  static Station station;
  TheStation = &station;
  // Vectors and lines live in the vector folder: one the keyer may not use has been said once
  // (its reason), and installing ends before the vector is called free.
  if (RuntimeFolder().empty()) {
    FailExit("Unable to install TORBA", "");
  }
  OpenLine(station);
  TakeOldVector(station);
  BuildStation(station);

  // On DOS no program can call in before the installer has finished. Here the command vector
  // is live at once, so commands are held off (by the interrupt lock they take) until the
  // timebase is armed; one arriving early would otherwise be undone by the activation.
  station.Pc->Start();
  PortIo& io = station.Pc->Io();
  io.DisableInterrupts();
  HookVectors(station);

  // The network front is up before the report's last line says the keyer is ready; its calls
  // wait for the interrupts enabled below, as the command vector's do.
  StartNetThread(station);
  StartBoxThread(station);
  ConsoleWrite(StatusReport(State));
  station.Activate();
  io.EnableInterrupts();

  OnTerminate(EndResident);
  TerminateStayResident();
  // Still here: the program could not stay resident. Nothing may key the line any more, and the
  // line is closed (key up, PTT off applied) before the program ends.
  EndResident();
  FailExit("Unable to install TORBA", "");
}
