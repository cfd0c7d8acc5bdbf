"""Whole ovftp runs against the curl program, and against a raw loopback copy, on a local server.

    /usr/bin/python3 bench/ftp_program.py BUILD_DIR [--mb 200] [--runs 5] [--server pyftpdlib|vsftpd]
                                          [--display] [--raw] [--baseline OTHER_BUILD_DIR]

Each round runs ovftp and curl by turns (the order swaps every round) on the same server, for a
download and an upload of the same file; the medians are compared. Both are separate processes
timed from their start to their end, as a task or a user meets them: ovftp loads its libraries,
makes its window (none without --display, as for a task on a machine nobody is logged on to; on a
private Xvfb with it), connects, logs on, moves the file and writes its logs. The files are checked equal to the source before any figure
is printed, and the load (/proc/loadavg) is printed beside each figure. Every timed run writes a new
file: the one it writes is removed first, untimed.

--raw adds a raw loopback copy of the same file (sendfile into a TCP socket on 127.0.0.1, received
into a new file by another process in 1 MiB reads): no FTP, no program start, the floor. The raw
copy leaves its file in the page cache, unsynced, as the FTP servers do with an upload; a download
by ovftp is on the disk (fsync) before it takes its name, so the raw copy is timed a second time
with an fsync before its file is closed, the like-for-like floor for a download. Both are printed.

--baseline times the ovftp of another build (the one before a change, say) in the same rounds, by
turns with the others, and prints its median beside ours.

Servers: pyftpdlib (/usr/bin/python3 -m pyftpdlib, user probe) or vsftpd (/usr/sbin/vsftpd as
root, anonymous, the set-up of shared/notes/platform-probe.md).
"""

import argparse
import hashlib
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import turns

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit("no server on port %d" % port)


def make_file(path, mb):
    block = bytes((i * 131 + 7) & 0xFF for i in range(1 << 16)) * 16  # 1 MiB
    with open(path, "wb") as f:
        for i in range(mb):
            f.write(block[i % 251:] + block[:i % 251])


def digest(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        while True:
            b = f.read(1 << 22)
            if not b:
                return h.hexdigest()
            h.update(b)


class Server:
    def __init__(self, kind, work):
        self.kind = kind
        self.port = free_port()
        if kind == "pyftpdlib":
            self.root = os.path.join(work, "ftproot")
            self.folder = self.root
            self.remote = ""
            os.makedirs(self.root)
            self.user, self.password = "probe", "pw"
            cmd = ["/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", str(self.port), "-w",
                   "-d", self.root, "-u", self.user, "-P", self.password]
        else:
            # vsftpd wants a root-owned anonymous root with a writable folder owned by "ftp".
            self.root = os.path.join(work, "vsroot")
            self.folder = os.path.join(self.root, "pub")
            self.remote = "/pub"
            os.makedirs(self.folder)
            os.chmod(work, 0o755)
            os.chmod(self.root, 0o755)
            shutil.chown(self.folder, "ftp")
            os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
            self.user, self.password = "anonymous", "x"
            conf = os.path.join(work, "vsftpd.conf")
            with open(conf, "w") as f:
                f.write("\n".join([
                    "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=%d" % self.port,
                    "background=NO", "anonymous_enable=YES", "no_anon_password=YES", "anon_root=" + self.root,
                    "write_enable=YES", "anon_upload_enable=YES", "anon_other_write_enable=YES", "anon_umask=022",
                    "local_enable=NO", "pasv_address=127.0.0.1", "pasv_min_port=42000", "pasv_max_port=42100",
                    "secure_chroot_dir=/var/run/vsftpd/empty", "seccomp_sandbox=NO", "xferlog_enable=NO", ""]))
            cmd = ["/usr/sbin/vsftpd", conf]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(self.port)

    def url(self, name):
        return "ftp://127.0.0.1:%d%s/%s" % (self.port, self.remote, name)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def start_xvfb(work):
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(r)
    return proc, ":" + number.decode().strip()


def timed(cmd, env, writes=None):
    # Each run writes a new file: replacing a large one would add the freeing of its blocks (a
    # good part of a second for 1 GB here) to whichever run happens to replace it.
    if writes and os.path.exists(writes):
        os.remove(writes)
    start = time.perf_counter()
    rc = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    took = time.perf_counter() - start
    if rc != 0:
        sys.exit("failed (%d): %s" % (rc, " ".join(cmd)))
    return took


def raw_copy(source, target, sync=False):
    """The file through one loopback TCP connection into a new file, by two processes; with `sync`
    the file is on the disk (fsync) before it is closed."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    sender = ("import socket,os\n"
              "s=socket.create_connection(('127.0.0.1',%d))\n"
              "f=open(%r,'rb')\n"
              "s.sendfile(f)\n"
              "s.close()\n") % (port, source)
    if os.path.exists(target):
        os.remove(target)
    start = time.perf_counter()
    proc = subprocess.Popen([sys.executable, "-c", sender])
    conn, _ = listener.accept()
    buf = bytearray(1 << 20)
    view = memoryview(buf)
    with open(target, "wb") as out:
        while True:
            n = conn.recv_into(buf)
            if not n:
                break
            out.write(view[:n])
        if sync:
            out.flush()
            os.fsync(out.fileno())
    conn.close()
    proc.wait()
    took = time.perf_counter() - start
    listener.close()
    return took


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("--mb", type=int, default=200)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--server", choices=["pyftpdlib", "vsftpd"], default="pyftpdlib")
    p.add_argument("--display", action="store_true", help="ovftp shows its window on a private Xvfb")
    p.add_argument("--raw", action="store_true", help="also time a raw loopback copy of the file")
    p.add_argument("--only", choices=["down", "up"], help="one direction only")
    p.add_argument("--baseline", help="another build directory whose ovftp is timed in the same rounds")
    a = p.parse_args()

    ovftp = os.path.join(os.path.abspath(a.build), "bin", "ovftp")
    work = tempfile.mkdtemp(prefix="ftp-program-", dir="/var/tmp")
    os.chmod(work, 0o755)
    server = Server(a.server, work)
    xvfb = None
    env = dict(os.environ)
    for k in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(k, None)
    for k in ("XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env[k] = os.path.join(work, k.lower())
        os.makedirs(env[k], mode=0o700)
    if a.display:
        xvfb, env["DISPLAY"] = start_xvfb(work)
    local = os.path.join(work, "local")
    os.makedirs(local)
    try:
        source = os.path.join(local, "big.bin")
        make_file(source, a.mb)
        shutil.copyfile(source, os.path.join(server.folder, "big.bin"))
        want = digest(source)
        remote = (server.remote or "") + "/"
        creds = [server.user, server.password]
        def ovftp_cmd(program, kind, name):
            if kind == "down":
                return [program, "D", remote + "big.bin", os.path.join(local, name), "127.0.0.1"] + creds + [
                    "Y", "Y", str(server.port)]
            return [program, "U", source, remote + name, "127.0.0.1"] + creds + ["Y", "Y", str(server.port)]
        base = os.path.join(os.path.abspath(a.baseline), "bin", "ovftp") if a.baseline else None
        kinds = {
            "down": (lambda: [ovftp, "D", remote + "big.bin", os.path.join(local, "ours.bin"), "127.0.0.1"] + creds
                     + ["Y", "Y", str(server.port)],
                     lambda: ["curl", "-s", "-S", "-u", ":".join(creds), "-o", os.path.join(local, "peer.bin"),
                              server.url("big.bin")],
                     os.path.join(local, "ours.bin"), os.path.join(local, "peer.bin")),
            "up": (lambda: [ovftp, "U", source, remote + "ours.bin", "127.0.0.1"] + creds
                   + ["Y", "Y", str(server.port)],
                   lambda: ["curl", "-s", "-S", "-u", ":".join(creds), "-T", source, server.url("peer.bin")],
                   os.path.join(server.folder, "ours.bin"), os.path.join(server.folder, "peer.bin")),
        }
        print("%d MiB, %s, ovftp %s, %d rounds" % (a.mb, a.server, "on Xvfb" if a.display else "without a display", a.runs))
        for kind in (["down", "up"] if not a.only else [a.only]):
            ours_cmd, peer_cmd, ours_file, peer_file = kinds[kind]
            # The files are checked first: a fast wrong transfer is no result.
            timed(ours_cmd(), env)
            timed(peer_cmd(), env)
            for f in (ours_file, peer_file):
                if digest(f) != want:
                    sys.exit("%s: %s differs from the source" % (kind, f))
            raw, synced, loads = [], [], []
            base_file = os.path.join(local if kind == "down" else server.folder, "base.bin")

            def end_round(_):
                if a.raw:
                    raw.append(raw_copy(source, os.path.join(local, "raw.bin")))
                    synced.append(raw_copy(source, os.path.join(local, "raw.bin"), sync=True))
                loads.append(turns.load(3))

            contenders = [("ours", lambda _: timed(ours_cmd(), env, ours_file)),
                          ("curl", lambda _: timed(peer_cmd(), env, peer_file))]
            if base:
                contenders.append(("base", lambda _, k=kind: timed(ovftp_cmd(base, k, "base.bin"), env, base_file)))
            times = turns.by_turns(a.runs, contenders, alternate=True, after_round=end_round)
            ours, peer, based = times["ours"], times["curl"], times.get("base", [])
            mo, mp = statistics.median(ours), statistics.median(peer)
            line = "%-4s ovftp %.3f s  curl %.3f s  ratio %.2f" % (kind, mo, mp, mo / mp)
            if based:
                mb = statistics.median(based)
                line += "  baseline ovftp %.3f s  ratio %.2f" % (mb, mb / mp)
            if raw:
                mr, ms = statistics.median(raw), statistics.median(synced)
                line += "  raw copy %.3f s (unsynced)  ovftp/raw %.2f  raw copy + fsync %.3f s  ovftp/(raw+fsync) %.2f" % (
                    mr, mo / mr, ms, mo / ms)
            print(line + "  load " + " | ".join(loads))
            print("     ovftp runs " + " ".join("%.3f" % t for t in ours) + "; curl runs "
                  + " ".join("%.3f" % t for t in peer) + ("; raw " + " ".join("%.3f" % t for t in raw) + "; raw+fsync " + " ".join("%.3f" % t for t in synced)
                     if raw else "") + ("; baseline runs " + " ".join("%.3f" % t for t in based) if based else ""))
            sys.stdout.flush()
        if a.raw and digest(os.path.join(local, "raw.bin")) != want:
            sys.exit("the raw copy differs from the source")
    finally:
        server.stop()
        if xvfb:
            xvfb.send_signal(signal.SIGTERM)
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
