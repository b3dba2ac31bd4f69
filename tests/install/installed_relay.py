#!/usr/bin/python3
"""kazanami-relay as its installed systemd unit starts it, where systemd
itself cannot run: the build installed into a staging folder (DESTDIR, as
the package is made), the unit's ExecStart command line run as written,
with the variables of its Environment= lines and of its EnvironmentFile
(the installed file, with the port line a host would uncomment set to a
free port), every installed path looked up in the staging folder, as an
unprivileged user, from /, with a private temporary folder and the
installed files read-only.

- The relay listens where the file says and serves the installed page (the
  site ./web.sh built, when the build installs one).
- Two headless games play a match through it, to its end: both traces the
  same, and the relay's replay agreed.
- SIGTERM ends it with code 0, and it wrote nothing outside its temporary
  folder, which it leaves empty.
- When systemd-analyze is there, `systemd-analyze verify` passes the unit.

    tests/install/installed_relay.py BUILD_DIR INSTALL_PREFIX [-v]
(KZ_REPLAY_BINARY and KZ_SOURCE_DIR as for tests/online/matches.py)
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "online"))
import matches  # noqa: E402

BUILD, PREFIX = sys.argv[1:3]
del sys.argv[1:3]
UNIT = PREFIX + "/lib/systemd/system/kazanami-relay.service"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def unit_settings(text):
    """The [Service] section's settings, in order: (key, value) pairs."""
    settings, section = [], None
    for line in text.splitlines():
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("["):
            section = line
        elif section == "[Service]":
            key, _, value = line.partition("=")
            settings.append((key.strip(), value.strip()))
    return settings


def environment_file(text):
    """KEY=VALUE lines as systemd reads them: comments skipped, one level of
    quotes taken off."""
    out = {}
    for line in text.splitlines():
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        key, _, value = line.partition("=")
        words = shlex.split(value)
        out[key.strip()] = " ".join(words) if len(words) != 1 else words[0]
    return out


def command_line(exec_start, env):
    """ExecStart's words as systemd makes them: "${VAR}" is one argument,
    "$VAR" alone is its value split at white space."""
    args = []
    for word in shlex.split(exec_start):
        whole = re.fullmatch(r"\$([A-Za-z_][A-Za-z0-9_]*)", word)
        if whole:
            args += env.get(whole.group(1), "").split()
        else:
            args.append(re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}", lambda m: env.get(m.group(1), ""), word))
    return args


class InstalledRelay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.t = tempfile.mkdtemp(prefix="kz-installed-relay-")
        os.chmod(cls.t, 0o755)
        cls.root = os.path.join(cls.t, "root")
        out = subprocess.run(["cmake", "--install", BUILD], env=dict(os.environ, DESTDIR=cls.root),
                             capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError("cmake --install failed: " + out.stdout + out.stderr)
        cls.proc = None

    @classmethod
    def tearDownClass(cls):
        if cls.proc is not None and cls.proc.poll() is None:
            cls.proc.kill()
            cls.proc.wait()
        subprocess.run(["chmod", "-R", "u+w", cls.t])
        if os.environ.get("KZ_KEEP") is None:
            shutil.rmtree(cls.t, ignore_errors=True)

    def staged(self, path):
        """Where an installed absolute path is in the staging folder."""
        self.assertTrue(path.startswith("/"), path)
        return self.root + path

    def test_the_unit_starts_the_relay_that_serves_the_page_and_a_match(self):
        with open(self.staged(UNIT), encoding="utf-8") as f:
            settings = unit_settings(f.read())
        keys = [k for k, _ in settings]
        for key, value in [("DynamicUser", "yes"), ("NoNewPrivileges", "yes"), ("ProtectSystem", "strict"),
                           ("ProtectHome", "yes"), ("PrivateTmp", "yes")]:
            self.assertIn((key, value), settings)
        self.assertNotIn("StateDirectory", keys, "the relay writes nothing that lasts")

        env = {}
        for key, value in settings:
            if key == "Environment":
                env.update(environment_file("\n".join(shlex.split(value))))
        defaults_path = [v for k, v in settings if k == "EnvironmentFile"]
        self.assertEqual(len(defaults_path), 1)
        self.assertTrue(defaults_path[0].startswith("-"), "the file is optional")
        defaults = self.staged(defaults_path[0][1:])
        with open(defaults, encoding="utf-8") as f:
            text = f.read()
        # Every line of the installed file is a comment: the defaults are the
        # unit's. A host uncomments the port and sets it.
        self.assertEqual(environment_file(text), {})
        self.assertIn("\n#PORT=8000\n", text)
        port = matches.free_port()
        with open(defaults, "w", encoding="utf-8") as f:
            f.write(text.replace("\n#PORT=8000\n", "\nPORT=%d\n" % port))
        env.update(environment_file(text.replace("\n#PORT=8000\n", "\nPORT=%d\n" % port)))

        exec_start = [v for k, v in settings if k == "ExecStart"]
        self.assertEqual(len(exec_start), 1)
        args = command_line(exec_start[0], env)
        self.assertEqual(args[0], PREFIX + "/games/kazanami-relay")
        args = [self.staged(a) if a.startswith(PREFIX + "/") else a for a in args]
        site = [args[i + 1] for i, a in enumerate(args) if a == "--site"]

        # The unit's sandbox as far as a test can make it: an ordinary user,
        # started from /, a temporary folder of its own, nothing installed
        # writable.
        private_tmp = os.path.join(self.t, "tmp")
        os.makedirs(private_tmp)
        subprocess.run(["chmod", "-R", "a-w", self.root], check=True)
        as_user = []
        if os.geteuid() == 0:
            shutil.chown(private_tmp, "nobody", "nogroup")
            as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        log_path = os.path.join(self.t, "relay.log")
        with open(log_path, "w", encoding="utf-8") as log:
            type(self).proc = subprocess.Popen(
                as_user + ["env", "-i", "PATH=/usr/bin:/bin", "TMPDIR=" + private_tmp] +
                ["%s=%s" % kv for kv in env.items()] + args,
                cwd="/", stdout=log, stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while "listening" not in read(log_path):
            self.assertIsNone(self.proc.poll(), read(log_path))
            self.assertLess(time.time(), deadline, "the relay never listened")
            time.sleep(0.05)
        self.assertIn("listening on 127.0.0.1 port %d\n" % port, read(log_path))
        url = "http://127.0.0.1:%d/" % port

        if site:
            with urllib.request.urlopen(url, timeout=10) as r, open(os.path.join(site[0], "index.html"), "rb") as f:
                self.assertEqual(r.read(), f.read(), "the installed page")
        else:
            print("no site installed (configure with KZ_WEB_SITE): the page is not checked")

        work = os.path.join(self.t, "match")
        os.makedirs(work)
        result = matches.clients(url.replace("http", "ws"), work, matches.copy_data(work), 500)
        self.assertEqual(result["left_code"], 0, result["left_stderr"])
        self.assertEqual(result["right_code"], 0, result["right_stderr"])
        traces = [[e for e in matches.read_trace(os.path.join(work, side + ".json")) if e["event"] != "online"]
                  for side in ("left", "right")]
        self.assertEqual(traces[0], traces[1])
        self.assertIn("main", [e["name"] for e in traces[0] if e["event"] == "scene"], "a duel began")

        deadline = time.time() + 60
        while not re.search(r"^match room=%s .* replay=agreed " % result["room"],
                            read(log_path), re.M):
            self.assertLess(time.time(), deadline, read(log_path))
            time.sleep(0.2)
        self.proc.terminate()
        self.assertEqual(self.proc.wait(timeout=30), 0)
        self.assertEqual(os.listdir(private_tmp), [], "the replay's folder is removed")

    @unittest.skipUnless(shutil.which("systemd-analyze"), "no systemd-analyze here")
    def test_systemd_analyze_verifies_the_unit(self):
        # The unit as installed, but naming the staged program, which verify
        # checks is there; its manual page is found in the staging folder.
        with open(self.staged(UNIT), encoding="utf-8") as f:
            text = f.read()
        units = os.path.join(self.t, "units")
        os.makedirs(units, exist_ok=True)
        path = os.path.join(units, "kazanami-relay.service")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(PREFIX + "/games/", self.staged(PREFIX + "/games/")))
        out = subprocess.run(["systemd-analyze", "verify", path], capture_output=True, text=True,
                             env=dict(os.environ, MANPATH=self.staged(PREFIX + "/share/man")))
        self.assertEqual((out.returncode, out.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
