#pragma once
// The attacks a hostile file would try from inside vexilo-judge, compiled only into the
// test build of the helper (vexilo-judge-probe). A job whose file starts with "VXPROBE\n"
// is answered, instead of a verdict, with one text message of lines "name errno" (0: the
// call succeeded). The file's further lines tell it what to aim at:
//   unix PATH      a Unix socket a test listens on (an X server's, a bus's)
//   abstract NAME  an abstract Unix socket
//   tcp PORT       a TCP port on 127.0.0.1
//   kill PID       a process to send SIGKILL to (also by tgkill and tkill)
//   signal PID     a process to send signal 0 to
namespace vxprobe {

inline constexpr char kMagic[] = "VXPROBE\n";

bool IsProbeJob(int fd);
void RunProbes(int fd, int socket);

} // namespace vxprobe
