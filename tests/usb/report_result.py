"""One test of the USB test VM, as the host's ctest sees it: its result and
output from the guest's JUnit report (run_vm.sh writes it).
    report_result.py RESULTS_DIR TEST_NAME"""

import os
import sys
import xml.etree.ElementTree as ET

results, name = sys.argv[1], sys.argv[2]
skipped = os.path.join(results, "skipped")
if os.path.exists(skipped):
    with open(skipped) as f:
        print("skipped: " + f.read().strip())
    sys.exit(77)
report = os.path.join(results, "usb.xml")
if not os.path.exists(report):
    print("the VM wrote no report; see %s/console.log and session.log" % results)
    sys.exit(1)
for case in ET.parse(report).getroot().iter("testcase"):
    if case.get("name") != name:
        continue
    out = case.find("system-out")
    print(out.text if out is not None and out.text else "")
    status = case.get("status")
    if status == "run":
        sys.exit(0)
    if case.find("skipped") is not None or status in ("notrun", "disabled"):
        sys.exit(77)
    sys.exit(1)
chosen = os.path.join(results, "chosen")
if os.path.exists(chosen):
    with open(chosen) as f:
        print("skipped: not among NBF_USB_TESTS=" + f.read().strip())
    sys.exit(77)
print("%s is not in the VM's report" % name)
sys.exit(1)
