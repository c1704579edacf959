"""Access to a focuser through the project's udev rules, as the guest's
systemd-udevd applies them to the node the kernel makes: a user in a
rule's group uses the focuser; a user outside every group is told that a
focuser is there that this user may not open, and cannot take its lock."""

import glob
import grp
import os
import re
import stat
import subprocess

import usb_env
from usb_env import GadgetTest, as_user, tool

OUTSIDER = (1001, 1001, [])


def rule_groups():
    """The groups the installed rules give the focuser's node to."""
    groups = set()
    for path in glob.glob("/run/udev/rules.d/*nbfocuser*.rules"):
        with open(path) as f:
            groups.update(re.findall(r'GROUP="([^"]+)"', f.read()))
    return sorted(groups)


class Permissions(GadgetTest):
    def setUp(self):
        super().setUp()
        self.g = self.gadget("NBF-USB-0601")

    def test_node_mode(self):
        st = os.stat(self.g.node)
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o660, oct(st.st_mode))
        self.assertIn(grp.getgrgid(st.st_gid).gr_name, rule_groups())

    def test_user_in_each_rule_group(self):
        groups = rule_groups()
        self.assertTrue(groups, "no rule gives the focuser to a group")
        for name in groups:
            with self.subTest(group=name):
                gid = grp.getgrnam(name).gr_gid
                r = tool("--json", "status", user=(1000, 1000, [gid]), check=False)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_outsider_cannot_take_the_lock(self):
        # The lock is a flock on the node, which needs the node opened.
        r = subprocess.run(as_user(OUTSIDER) + ["python3", "-c",
                           "import os, sys; os.open(sys.argv[1], os.O_RDONLY)", self.g.node],
                           capture_output=True, text=True, timeout=20)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("PermissionError", r.stderr)

    def test_outsider_is_told(self):
        r = tool("scan", user=OUTSIDER, check=False)
        self.assertEqual(r.returncode, 1)
        text = r.stdout + r.stderr
        self.assertRegex(text, r"focuser found that this user may not open \(/dev/hidraw\d+\)", text)
        self.assertNotIn("No focuser found", text)


if __name__ == "__main__":
    usb_env.main()
