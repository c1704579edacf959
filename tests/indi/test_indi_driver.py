"""indi_nbfocuser driven through indiserver, the way KStars/Ekos or any INDI
client meets it, on simulated focusers inside the driver's process (the
Simulation switch, NBFOCUSER_INDI_SIMULATE choosing which ones). The
simulated focuser moves 1000 steps a second in real time, so moves are
small."""

import base64
import os
import re
import select
import socket
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from indi_harness import DRIVER, INDI_VERSION, Server, check_sanitizer_reports, end_of_move, sanitizer_env

TRAVEL = 100000  # the build's default travel limit


class ConnectedFocuser(unittest.TestCase):
    """One indiserver and a connected simulated focuser for the whole group."""

    simulate = "lark"
    polling_ms = None

    @classmethod
    def setUpClass(cls):
        cls.server = Server(cls.simulate)
        cls.addClassCleanup(cls.server.cleanup)
        cls.server.start()
        cls.server.connect()
        if cls.polling_ms:
            cls.server.setprop("POLLING_PERIOD.PERIOD_MS=%d" % cls.polling_ms)

    def position(self):
        return round(self.server.number("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION"))

    def motion_commands(self):
        return self.server.number("NBF_SIM_TRAFFIC.MOTION")

    def move_to(self, target, probe=None):
        end = self.server.move_to(target, probe)
        self.assertEqual(end[1], "Ok", "the move to %d did not end Ok" % target)
        self.assertEqual(end[2][0], target)
        self.assertEqual(self.position(), target)


class ConnectTest(ConnectedFocuser):
    def test_identity(self):
        props = self.server.getprop(*["NBF_IDENTITY." + e for e in
                                      ("MODEL", "PROTOCOL", "HARDWARE", "FIRMWARE", "BUILD", "SERIAL", "GENERATION")])
        self.assertEqual(props, {
            "NBF_IDENTITY.MODEL": "NimboFocuserLark", "NBF_IDENTITY.PROTOCOL": "16.1.0",
            "NBF_IDENTITY.HARDWARE": "1.0.0", "NBF_IDENTITY.FIRMWARE": "1.2.3",
            "NBF_IDENTITY.BUILD": "Dec 22 2026 10:00:00", "NBF_IDENTITY.SERIAL": "NBF-SIM-0001",
            "NBF_IDENTITY.GENERATION": "2"})
        self.assertEqual(self.server.state("NBF_IDENTITY"), "Ok")

    def test_temperatures(self):
        self.assertAlmostEqual(self.server.number("FOCUS_TEMPERATURE.TEMPERATURE"), 25.0, places=2)
        self.assertEqual(self.server.state("FOCUS_TEMPERATURE"), "Ok")
        for element, expected in (("THERMISTOR", 25.01), ("SENSOR", 25.0), ("SECOND_THERMISTOR", 25.01)):
            self.assertAlmostEqual(self.server.number("NBF_TEMPERATURES." + element), expected, places=2, msg=element)

    def test_names_written_and_read_back(self):
        self.server.setprop("NBF_NAMES.FRIENDLY=Left scope;BLUETOOTH=BT-left")
        self.server.wait(lambda: self.server.get("NBF_NAMES.FRIENDLY") == "Left scope")
        self.assertEqual(self.server.get("NBF_NAMES.BLUETOOTH"), "BT-left")
        self.assertEqual(self.server.state("NBF_NAMES"), "Ok")

    def test_names_refused(self):
        for name in ("x" * 33, "QXWRTPN:NEW-SERIAL"):
            with self.subTest(name=name):
                before = self.server.get("NBF_NAMES.FRIENDLY")
                self.server.setprop("NBF_NAMES.FRIENDLY=" + name)
                self.server.wait_state("NBF_NAMES", "Alert")
                self.assertEqual(self.server.get("NBF_NAMES.FRIENDLY"), before)
                self.assertEqual(self.server.get("NBF_IDENTITY.SERIAL"), "NBF-SIM-0001")
                self.server.setprop("NBF_NAMES.FRIENDLY=" + before)
                self.server.wait_state("NBF_NAMES", "Ok")

    def test_configuration_record_written_whole(self):
        self.server.setprop("NBF_CONFIG.configInt4=1234;configByte18=77")
        self.server.wait(lambda: self.server.get("NBF_CONFIG.configInt4") == "1234")
        self.assertEqual(self.server.state("NBF_CONFIG"), "Ok")
        self.assertEqual(self.server.get("NBF_CONFIG.configByte18"), "77")
        self.assertEqual(self.server.get("NBF_CONFIG.configInt0"), "100000")  # the rest as it was

    def test_configuration_value_out_of_range_refused(self):
        before = self.server.get("NBF_CONFIG.configByte12")
        self.server.setprop("NBF_CONFIG.configByte12=300")
        self.server.wait_state("NBF_CONFIG", "Alert")
        self.assertEqual(self.server.get("NBF_CONFIG.configByte12"), before)

    def test_status_field_map_refuses_unknown_and_temperature_fields(self):
        for name in ("statusNope", "thermistorTemperature"):
            with self.subTest(name=name):
                self.server.setprop("NBF_STATUS_FIELDS.stalled=" + name)
                self.server.wait_state("NBF_STATUS_FIELDS", "Alert")
                self.assertEqual(self.server.get("NBF_STATUS_FIELDS.stalled"), "statusByte9")

    def test_simulation_switch_refused_while_connected(self):
        self.server.setprop("SIMULATION.DISABLE=On")
        self.server.wait_state("SIMULATION", "Alert")
        self.assertEqual(self.server.get("SIMULATION.ENABLE"), "On")
        self.assertEqual(self.server.state("NBF_IDENTITY"), "Ok")

    def test_idle_polling_stays_at_one_status_exchange_per_period(self):
        # A guard against a busy loop, not a measurement (see bench/).
        start_count, start = self.server.number("NBF_SIM_TRAFFIC.STATUS"), time.monotonic()
        time.sleep(2)
        count, elapsed = self.server.number("NBF_SIM_TRAFFIC.STATUS"), time.monotonic() - start
        self.assertGreaterEqual(count - start_count, 1)
        self.assertLessEqual(count - start_count, elapsed / 0.5 + 2)


class MotionTest(ConnectedFocuser):
    polling_ms = 100

    def test_absolute_move_busy_then_ok(self):
        start = self.position()
        probe = self.server.probe(20)
        probe.wait_for(lambda text: text == "READY")
        self.move_to(start + 300, probe)
        probe.stop()
        states = [(state, values[0]) for _, state, values in probe.updates("ABS_FOCUS_POSITION")]
        self.assertEqual(states[0][0], "Busy")
        self.assertEqual(states[-1], ("Ok", start + 300))
        self.assertTrue(any(state == "Busy" and start < value < start + 300 for state, value in states), states)
        self.assertEqual([s for s, _ in states if s not in ("Busy", "Ok")], [])

    def test_relative_moves(self):
        for direction, distance, sign in (("FOCUS_OUTWARD", 250, 1), ("FOCUS_INWARD", 100, -1)):
            with self.subTest(direction=direction):
                start = self.position()
                self.server.setprop("FOCUS_MOTION.%s=On" % direction)
                self.server.setprop("REL_FOCUS_POSITION.FOCUS_RELATIVE_POSITION=%d" % distance)
                self.server.wait_state("REL_FOCUS_POSITION", "Ok", timeout=20)
                self.server.wait(lambda: self.position() == start + sign * distance)

    def test_abort_mid_move(self):
        start = self.position()
        self.server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=%d" % (start + 5000))
        self.server.wait(lambda: self.position() > start + 200)
        self.server.setprop("FOCUS_ABORT_MOTION.ABORT=On")
        self.server.wait_state("ABS_FOCUS_POSITION", "Idle")
        stopped = self.position()
        time.sleep(0.4)
        self.assertEqual(self.position(), stopped)
        self.assertLess(stopped, start + 5000)
        self.assertEqual(self.server.state("FOCUS_ABORT_MOTION"), "Ok")

    def test_sync_declares_the_position_without_moving(self):
        motions = self.motion_commands()
        self.server.setprop("FOCUS_SYNC.FOCUS_SYNC_VALUE=5000")
        self.server.wait_state("FOCUS_SYNC", "Ok")
        self.server.wait(lambda: self.position() == 5000)
        self.assertEqual(self.motion_commands(), motions + 1)  # the sync command, no move

    def test_target_beyond_the_limits_refused_with_nothing_sent(self):
        self.move_to(1000)
        cases = (
            ("ABS_FOCUS_POSITION", ["FOCUS_MOTION.FOCUS_OUTWARD=On", "ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=%d" % (TRAVEL + 1)]),
            ("REL_FOCUS_POSITION", ["FOCUS_MOTION.FOCUS_INWARD=On", "REL_FOCUS_POSITION.FOCUS_RELATIVE_POSITION=1001"]),
            ("FOCUS_SYNC", ["FOCUS_SYNC.FOCUS_SYNC_VALUE=%d" % (TRAVEL + 5)]),
        )
        for prop, assignments in cases:
            with self.subTest(prop=prop):
                motions = self.motion_commands()
                for assignment in assignments:
                    self.server.setprop(assignment)
                self.server.wait_state(prop, "Alert")
                time.sleep(0.3)
                self.assertEqual(self.motion_commands(), motions)
                self.assertEqual(self.position(), 1000)

    def test_backlash_overshoots_on_a_change_of_direction(self):
        self.server.setprop("FOCUS_BACKLASH_TOGGLE.INDI_ENABLED=On")
        self.server.setprop("FOCUS_BACKLASH_STEPS.FOCUS_BACKLASH_VALUE=300")
        self.server.wait(lambda: self.server.get("FOCUS_BACKLASH_STEPS.FOCUS_BACKLASH_VALUE") == "300")
        self.addCleanup(self.server.setprop, "FOCUS_BACKLASH_TOGGLE.INDI_DISABLED=On")
        self.move_to(2000)
        self.move_to(2500)  # outward: the approach to keep
        cases = (("inward", 2100, lambda seen: min(seen) <= 2100 - 150),
                 ("outward, the approach kept", 2400, lambda seen: max(seen) <= 2400))
        for name, target, overshot in cases:
            with self.subTest(name):
                probe = self.server.probe(20)
                probe.wait_for(lambda text: text == "READY")
                self.move_to(target, probe)
                probe.stop()
                seen = [values[0] for _, _, values in probe.updates("ABS_FOCUS_POSITION")]
                self.assertTrue(overshot(seen), seen)
                self.assertEqual(seen[-1], target)

    def test_a_motor_that_starts_late_is_followed_to_its_target_at_a_short_polling_period(self):
        # The moving flag rises 0.3 s after the move is taken: thirty polls
        # at 10 ms see it down before the motor runs, and none of them is a stop.
        with Server("lark+slowstart") as server:
            server.setprop("POLLING_PERIOD.PERIOD_MS=10")  # before the connect arms the first poll
            server.connect()
            probe = server.probe(30, "--end", "ABS_FOCUS_POSITION=done")
            probe.wait_for(lambda text: text == "READY")
            server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=200")
            self.assertEqual(probe.finish(), 0)
            self.assertEqual([s for _, s, _ in probe.updates("ABS_FOCUS_POSITION")][-1], "Ok", probe.messages())
            self.assertFalse(any("short of" in m for m in probe.messages()), probe.messages())
            self.assertEqual(round(server.number("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION")), 200)

    def test_refused_move_is_alert_with_the_result_name(self):
        with Server("lark+refuse") as server:
            server.connect()
            probe = server.probe(20)
            probe.wait_for(lambda text: text == "READY")
            server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=100")
            server.wait_state("ABS_FOCUS_POSITION", "Alert")
            _, said = probe.wait_for(lambda text: "NB_ERROR_FAILED" in text)
            probe.stop()
            self.assertIn("refused the command", said)
            self.assertNotIn("firmware file", said)


class StallAndResetTest(ConnectedFocuser):
    polling_ms = 100

    def test_stall_light_and_clear(self):
        start = self.position()
        self.server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=%d" % (start + 5000))
        self.server.wait(lambda: self.position() > start + 100)
        self.server.setprop("NBF_SIM_STALL.STALL=On")
        self.server.wait_state("NBF_STALL", "Alert")
        self.server.wait_state("ABS_FOCUS_POSITION", "Alert")
        self.server.setprop("NBF_CLEAR_STALL.CLEAR=On")
        self.server.wait_state("NBF_CLEAR_STALL", "Ok")
        self.server.wait_state("NBF_STALL", "Ok")
        self.move_to(self.position() + 100)

    def test_set_zero(self):
        self.move_to(self.position() + 150)
        self.server.setprop("NBF_SET_ZERO.ZERO=On")
        self.server.wait_state("NBF_SET_ZERO", "Ok")
        self.server.wait(lambda: self.position() == 0)

    def test_factory_reset_needs_confirmation(self):
        self.server.setprop("NBF_NAMES.FRIENDLY=Changed")
        self.server.wait(lambda: self.server.get("NBF_NAMES.FRIENDLY") == "Changed")
        self.server.setprop("NBF_FACTORY_RESET.CONFIRM=On")
        self.server.wait_state("NBF_FACTORY_RESET", "Alert")
        self.assertEqual(self.server.get("NBF_NAMES.FRIENDLY"), "Changed")
        self.server.setprop("NBF_FACTORY_RESET.ARM=On")
        self.server.wait_state("NBF_FACTORY_RESET", "Busy")
        self.server.setprop("NBF_FACTORY_RESET.CONFIRM=On")
        self.server.wait_state("NBF_FACTORY_RESET", "Ok")
        self.assertEqual(self.server.get("NBF_NAMES.FRIENDLY"), "Sim focuser 1")


class RecoveryTest(ConnectedFocuser):
    """The default polling period of 500 ms; the link rescans every 2 s."""

    def check_recovers(self, fault_on, fault_off):
        probe = self.server.probe(30)
        probe.wait_for(lambda text: text == "READY")
        start = self.position()
        self.server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=%d" % (start + 3000))
        self.server.wait(lambda: self.position() > start)
        self.server.setprop(fault_on)
        self.server.wait_state("ABS_FOCUS_POSITION", "Alert")
        self.assertEqual(self.server.state("NBF_IDENTITY"), "Alert")
        self.server.setprop(fault_off)
        # No user action: the driver finds the focuser again by itself.
        self.server.wait_state("NBF_IDENTITY", "Ok", timeout=20)
        self.server.wait_state("ABS_FOCUS_POSITION", "Ok")
        probe.wait_for(lambda text: "is back" in text)
        probe.stop()
        self.assertTrue(any("is gone" in m for m in probe.messages()), probe.messages())
        self.move_to(self.position() + 100)

    def test_unplug_mid_move_and_recovery(self):
        self.check_recovers("NBF_SIM_PLUG.UNPLUGGED=On", "NBF_SIM_PLUG.PLUGGED=On")

    def test_silent_and_recovery(self):
        self.check_recovers("NBF_SIM_SILENT.ON=On", "NBF_SIM_SILENT.OFF=On")


class MoveBringsBackTest(ConnectedFocuser):
    """A move that arrives while the focuser is lost and a rescan is due
    reattaches it itself: the polls are made rare once the loss is seen, so
    that the move is the first call after the focuser is back (a new period
    applies from the next poll on)."""

    polling_ms = 100

    def lose_and_restore(self):
        """Silences the focuser in the middle of a move, which the motor
        finishes while the driver has lost it; returns where it arrived."""
        self.server.setprop("POLLING_PERIOD.PERIOD_MS=100")
        self.server.wait(lambda: self.server.state("ABS_FOCUS_POSITION") != "Busy")
        arrival = self.position() + 800
        self.server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=%d" % arrival)
        start = self.position()
        self.server.wait(lambda: self.position() > start)
        self.server.setprop("NBF_SIM_SILENT.ON=On")
        self.server.wait_state("ABS_FOCUS_POSITION", "Alert")
        self.server.setprop("POLLING_PERIOD.PERIOD_MS=8000")
        time.sleep(1.2)  # the polls already set have run; the motor arrives
        self.server.setprop("NBF_SIM_SILENT.OFF=On")
        time.sleep(2.5)  # past the link's rescan period
        self.assertEqual(self.server.state("ABS_FOCUS_POSITION"), "Alert", "a poll reattached it before the move")
        self.assertLess(self.position(), arrival)
        return arrival

    def test_first_state_after_the_move_is_busy(self):
        cases = (
            ("absolute", lambda arrival: arrival + 300, lambda arrival: ["ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=%d" % (arrival + 300)]),
            ("relative", lambda arrival: arrival - 200,
             lambda arrival: ["FOCUS_MOTION.FOCUS_INWARD=On", "REL_FOCUS_POSITION.FOCUS_RELATIVE_POSITION=200"]),
        )
        for kind, target_of, assignments_of in cases:
            with self.subTest(kind=kind):
                arrival = self.lose_and_restore()
                target = target_of(arrival)
                probe = self.server.probe(30)
                self.addCleanup(probe.stop)
                probe.wait_for(lambda text: text == "READY")
                sent, sent_abs = len(probe.snapshot()), len(probe.updates("ABS_FOCUS_POSITION"))
                for assignment in assignments_of(arrival):
                    self.server.setprop(assignment)
                self.server.setprop("POLLING_PERIOD.PERIOD_MS=100")
                # INDI sets the absolute position Busy for either kind of move.
                end = probe.wait_updates("ABS_FOCUS_POSITION", lambda updates: end_of_move(updates[sent_abs:]),
                                         "the move to %d to end" % target, 20)
                probe.stop()
                motion = [text.split(" ")[1:3] for _, text in probe.snapshot()[sent:]
                          if text.split(" ")[:2] in (["UPDATE", "ABS_FOCUS_POSITION"], ["UPDATE", "REL_FOCUS_POSITION"])]
                self.assertEqual(motion[0][1], "Busy", "no Ok before the move's Busy: %s" % motion)
                self.assertEqual(end[1:], ("Ok", [target]))
                self.assertEqual(self.position(), target)
                self.assertEqual(self.server.state("REL_FOCUS_POSITION"), "Ok")
                self.assertEqual(self.server.state("NBF_IDENTITY"), "Ok")


def definitions(server, seconds=1.5):
    """{property name: times defined} after one getProperties, raw over the socket."""
    with socket.create_connection(("127.0.0.1", server.port), timeout=5) as sock:
        sock.sendall(b'<getProperties version="1.7"/>\n')
        data = b""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([sock], [], [], 0.1)
            if ready:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                data += chunk
    counts = {}
    for name in re.findall(rb'<def\w+Vector[^>]*?\sname="([^"]+)"', data):
        counts[name.decode()] = counts.get(name.decode(), 0) + 1
    return counts


class ReconnectTest(ConnectedFocuser):
    polling_ms = 100

    def test_each_property_defined_once(self):
        counts = definitions(self.server)
        self.assertIn("NBF_FOCUSER", counts)
        self.assertEqual({name: n for name, n in counts.items() if n != 1}, {})

    def test_attached_list_filled_at_connect(self):
        self.assertIn("NBF-SIM-0001", self.server.get("NBF_ATTACHED.LIST"))

    def test_disconnect_mid_move_leaves_nothing_busy(self):
        start = self.position()
        self.server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=%d" % (start + 3000))
        self.server.wait_state("ABS_FOCUS_POSITION", "Busy")
        self.server.setprop("CONNECTION.DISCONNECT=On")
        self.server.wait(lambda: self.server.get("CONNECTION.CONNECT") == "Off")
        self.server.setprop("CONNECTION.CONNECT=On")
        self.server.wait(lambda: "NBF_IDENTITY.SERIAL" in self.server.getprop("NBF_IDENTITY.SERIAL", check=False))
        self.assertNotEqual(self.server.state("ABS_FOCUS_POSITION"), "Busy")
        self.assertNotEqual(self.server.state("REL_FOCUS_POSITION"), "Busy")
        self.server.wait(lambda: self.server.getprop("NBF_SIM_TRAFFIC.STATUS", check=False))  # simulator back
        time.sleep(3.5)  # the motor arrives
        self.move_to(self.position() + 100)

    def test_stall_light_published_on_change_only(self):
        start = self.position()
        probe = self.server.probe(30)
        probe.wait_for(lambda text: text == "READY")
        self.server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=%d" % (start + 5000))
        self.server.wait(lambda: self.position() > start + 100)
        self.server.setprop("NBF_SIM_STALL.STALL=On")
        self.server.wait_state("NBF_STALL", "Alert")
        time.sleep(1.5)  # fifteen polls while stalled
        probe.stop()
        self.assertEqual([u[1] for u in probe.updates("NBF_STALL")], ["Alert"])
        self.server.setprop("NBF_CLEAR_STALL.CLEAR=On")
        self.server.wait_state("NBF_STALL", "Ok")
        self.move_to(self.position() + 100)

    def test_back_from_an_unplug_the_position_is_the_focusers_own(self):
        start = self.position()
        probe = self.server.probe(40)
        probe.wait_for(lambda text: text == "READY")
        target = start + 1500
        self.server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=%d" % target)
        self.server.wait(lambda: self.position() > start)
        self.server.setprop("NBF_SIM_PLUG.UNPLUGGED=On")
        self.server.wait_state("ABS_FOCUS_POSITION", "Alert")
        time.sleep(2)  # the motor arrives while the focuser is away
        self.server.setprop("NBF_SIM_PLUG.PLUGGED=On")
        self.server.wait_state("NBF_IDENTITY", "Ok", timeout=20)
        self.server.wait(lambda: self.server.state("ABS_FOCUS_POSITION") == "Ok")
        probe.stop()
        updates = probe.updates("ABS_FOCUS_POSITION")
        lost = max(i for i, u in enumerate(updates) if u[1] == "Alert")
        after = [u for u in updates[lost + 1:] if u[1] == "Ok"]
        self.assertTrue(after, updates)
        self.assertEqual(after[0][2][0], target, "the first Ok after the return holds the position read then")
        self.move_to(self.position() + 100)


def send_raw(server, xml):
    """Bytes to indiserver as a client sends them, unchecked by INDI's own tools."""
    with socket.create_connection(("127.0.0.1", server.port), timeout=5) as sock:
        sock.sendall(xml)
        time.sleep(0.3)


class HostileNameTest(ConnectedFocuser):
    simulate = "lark+oddname"

    def test_a_name_another_program_wrote_is_shown_escaped(self):
        self.assertEqual(self.server.get("NBF_NAMES.FRIENDLY"), "a\\x01b\\xFF\\x1B[31m\\\\\\xC2\\x85\u00e9\\t")

    def test_hostile_names_refused_with_a_reason_and_nothing_written(self):
        cases = ((b"Caf\xe9", "UTF-8"), (b"a\tb", "control"), (b"\x1b[2J", "control"),
                 (b"a\xc2\x85", "control"), (b"x" * 33, "at most 32 bytes"), (b"QXWRTPN:X", "serial number"))
        before = self.server.get("NBF_NAMES.BLUETOOTH")
        seen = set()
        probe = self.server.probe(60)
        self.addCleanup(probe.stop)
        probe.wait_for(lambda line: line == "READY")
        for text, why in cases:
            for element in ("FRIENDLY", "BLUETOOTH") if why != "serial number" else ("FRIENDLY",):
                with self.subTest(text=text, element=element):
                    send_raw(self.server, b'<newTextVector device="%s" name="NBF_NAMES"><oneText name="%s">%s'
                             b'</oneText></newTextVector>\n' % (self.server.device.encode(), element.encode(), text))
                    self.server.wait_state("NBF_NAMES", "Alert")
                    probe.wait_for(lambda line: line.startswith("MESSAGE") and why in line and
                                   line not in seen)
                    seen.update(m for _, m in probe.snapshot() if m.startswith("MESSAGE"))
                    self.assertEqual(self.server.get("NBF_NAMES.BLUETOOTH"), before)
                    self.server.setprop("NBF_NAMES.FRIENDLY=Good name")
                    self.server.wait_state("NBF_NAMES", "Ok")
        self.move_to(self.position() + 100)


class ChoiceTest(unittest.TestCase):
    def server(self, simulate="lark,main", **kwargs):
        server = Server(simulate, **kwargs)
        self.addCleanup(server.cleanup)
        return server.start()

    def test_several_attached_need_a_choice(self):
        server = self.server()
        server.setprop("SIMULATION.ENABLE=On")
        server.setprop("CONNECTION.CONNECT=On")
        server.wait_state("CONNECTION", "Alert")
        self.assertEqual(server.get("CONNECTION.CONNECT"), "Off")
        server.setprop("NBF_RESCAN.RESCAN=On")
        server.wait(lambda: "NBF-SIM-0002" in server.get("NBF_ATTACHED.LIST"))
        self.assertIn("NBF-SIM-0001", server.get("NBF_ATTACHED.LIST"))

    def test_choice_by_serial_number(self):
        server = self.server()
        server.setprop("NBF_FOCUSER.WANTED=NBF-SIM-0002")
        server.connect()
        self.assertEqual(server.getprop("NBF_IDENTITY.SERIAL", "NBF_IDENTITY.MODEL", "NBF_IDENTITY.GENERATION"), {
            "NBF_IDENTITY.SERIAL": "NBF-SIM-0002", "NBF_IDENTITY.MODEL": "NimboFocuser",
            "NBF_IDENTITY.GENERATION": "1"})
        # Generation 1 keeps fewer configuration fields and no second thermistor.
        config = server.getprop("NBF_CONFIG.*")
        self.assertIn("NBF_CONFIG.configByte17", config)
        self.assertNotIn("NBF_CONFIG.configByte18", config)
        self.assertNotIn("NBF_TEMPERATURES.SECOND_THERMISTOR", server.getprop("NBF_TEMPERATURES.*"))

    def test_a_focuser_without_a_serial_number_is_not_connected(self):
        # It could not be told apart after an unplug: the server's rule too.
        server = self.server("lark+noserial")
        server.setprop("SIMULATION.ENABLE=On")
        probe = server.probe(20)
        probe.wait_for(lambda text: text == "READY")
        server.setprop("CONNECTION.CONNECT=On")
        server.wait_state("CONNECTION", "Alert")
        _, said = probe.wait_for(lambda text: "cannot be followed" in text)
        probe.stop()
        self.assertIn("its serial number is empty", said)
        self.assertEqual(server.get("CONNECTION.CONNECT"), "Off")

    def test_choice_by_friendly_name_and_no_match(self):
        for wanted, connects in (("Sim focuser 1", True), ("Nobody", False)):
            with self.subTest(wanted=wanted):
                server = self.server()
                server.setprop("NBF_FOCUSER.WANTED=" + wanted)
                server.setprop("SIMULATION.ENABLE=On")
                server.setprop("CONNECTION.CONNECT=On")
                if connects:
                    server.wait(lambda: server.get("NBF_IDENTITY.SERIAL") == "NBF-SIM-0001")
                else:
                    server.wait_state("CONNECTION", "Alert")
                    self.assertIn("NBF-SIM-0002", server.get("NBF_ATTACHED.LIST"))

    def test_renamed_through_indidev(self):
        server = self.server("lark", env={"INDIDEV": "LeftFocuser"}, device="LeftFocuser")
        server.connect()
        self.assertEqual(server.get("NBF_IDENTITY.SERIAL"), "NBF-SIM-0001")

    def test_bad_simulate_list_refused(self):
        server = self.server("lark,nonsense")
        server.setprop("SIMULATION.ENABLE=On")
        server.setprop("CONNECTION.CONNECT=On")
        server.wait_state("CONNECTION", "Alert")


class SettingsTest(unittest.TestCase):
    def test_settings_kept_across_a_driver_restart(self):
        home = tempfile.mkdtemp(prefix="nbf-indi-home-")
        self.addCleanup(shutil.rmtree, home, True)
        settings = {
            "NBF_FOCUSER.WANTED": "NBF-SIM-0002",
            "FOCUS_MAX.FOCUS_MAX_VALUE": "50000",
            "FOCUS_BACKLASH_TOGGLE.INDI_ENABLED": "On",
            "FOCUS_BACKLASH_STEPS.FOCUS_BACKLASH_VALUE": "120",
            "POLLING_PERIOD.PERIOD_MS": "250",
            "NBF_STATUS_FIELDS.stalled": "statusByte14",
        }
        with Server("lark,main", home=home) as server:
            server.setprop("NBF_FOCUSER.WANTED=NBF-SIM-0002")
            server.connect()
            for name, value in settings.items():
                server.setprop("%s=%s" % (name, value))
            server.wait(lambda: server.get("NBF_STATUS_FIELDS.stalled") == "statusByte14")
            server.setprop("CONFIG_PROCESS.CONFIG_SAVE=On")
            server.wait_state("CONFIG_PROCESS", "Ok")
        with Server("lark,main", home=home) as server:
            self.assertEqual(server.get("NBF_FOCUSER.WANTED"), "NBF-SIM-0002")
            server.connect()
            self.assertEqual(server.getprop(*settings), settings)
            self.assertEqual(server.get("NBF_IDENTITY.SERIAL"), "NBF-SIM-0002")
            # The limit holds: a target beyond it is refused.
            server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=50001")
            server.wait_state("ABS_FOCUS_POSITION", "Alert")


class HostileInputTest(ConnectedFocuser):
    """What a client may send that no handler may take: texts beyond each
    property's longest meaningful value (libindi 1.9's driver library
    corrupts its heap writing a text of some 66,000 bytes back), NaN and
    infinities for numbers. Sent as raw XML, as any client can; each is
    refused with a message, nothing of it comes back, and the driver goes on."""

    @staticmethod
    def alert(answer, prop):
        return re.search(rb'<set\w+Vector[^>]* name="%s"[^>]* state="Alert"' % prop.encode(), answer) is not None

    def driver_pids(self):
        with open("/proc/%d/task/%d/children" % (self.server.proc.pid, self.server.proc.pid)) as f:
            return f.read().split()

    def send(self, vector, expect):
        """Sends one new*Vector (text or bytes); the driver's answers until expect shows (bytes)."""
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=20) as s:
            s.sendall(b'<getProperties version="1.7" device="NimboFocuser"/>')
            seen = b""
            while b'name="CONNECTION"' not in seen:  # the definitions first
                chunk = s.recv(1 << 16)
                if not chunk:
                    raise AssertionError("indiserver closed the connection")
                seen += chunk
            s.sendall(vector if isinstance(vector, bytes) else vector.encode())
            seen = b""
            deadline = time.monotonic() + 20
            while expect not in seen and time.monotonic() < deadline:
                chunk = s.recv(1 << 16)
                if not chunk:
                    break
                seen += chunk
            return seen

    def assert_still_answering(self, pids):
        self.assertEqual(self.driver_pids(), pids, "the driver was restarted")
        self.assertEqual(self.server.get("CONNECTION.CONNECT"), "On")

    def test_texts_beyond_their_limit_are_refused_and_not_echoed(self):
        pids = self.driver_pids()
        cases = [  # property, element, length, limit
            ("NBF_FOCUSER", "WANTED", 70000, 32),
            ("NBF_FOCUSER", "WANTED", 33, 32),
            ("NBF_NAMES", "FRIENDLY", 70000, 32),
            ("NBF_STATUS_FIELDS", "position", 70000, 32),
            ("NBF_FIRMWARE_TEXT", "PACKAGE_BASE64", (2 << 20) + 1, 2 << 20),
        ]
        for prop, element, length, limit in cases:
            with self.subTest(prop=prop, length=length):
                # Exact names: a wildcard waits out indi_getprop's second. A
                # write-only property has no value to read.
                names = ["%s.%s" % (prop, element)] if prop != "NBF_FIRMWARE_TEXT" else []
                before = self.server.getprop(*names) if names else {}
                text = "A" * length
                answer = self.send('<newTextVector device="NimboFocuser" name="%s"><oneText name="%s">%s</oneText>'
                                   '</newTextVector>' % (prop, element, text),
                                   b"holds at most %d bytes, not %d." % (limit, length))
                self.assertIn(b"Refused: %s holds at most %d bytes, not %d." % (element.encode(), limit, length),
                              answer)
                self.assertNotIn(b"A" * 33, answer, "the text came back")
                self.assertTrue(self.alert(answer, prop), answer[-2000:])
                self.assertEqual(self.server.getprop(*names) if names else {}, before, "the old value stays")
                self.assert_still_answering(pids)
        # Bytes that are not text would go back to every client and into the
        # configuration file.
        for text in (b"a\x01b", b"Caf\xe9", b"\x1b[2J", b"x\xc2\x85y"):
            with self.subTest(text=text):
                before = self.server.get("NBF_FOCUSER.WANTED")
                answer = self.send(b'<newTextVector device="NimboFocuser" name="NBF_FOCUSER"><oneText name="WANTED">'
                                   + text + b'</oneText></newTextVector>', b"without control characters")
                self.assertIn(b"Refused: WANTED is not UTF-8 text without control characters.", answer)
                self.assertNotIn(text, answer)
                self.assertEqual(self.server.get("NBF_FOCUSER.WANTED"), before)
                self.assert_still_answering(pids)
        # Within its limit a text is taken.
        self.server.setprop("NBF_FOCUSER.WANTED=" + "N" * 32)
        self.server.wait(lambda: self.server.get("NBF_FOCUSER.WANTED") == "N" * 32)
        self.move_to(self.position() + 50)

    def test_nan_and_infinities_are_refused_for_every_number(self):
        pids = self.driver_pids()
        config = sorted(e.split(".")[1] for e in self.server.getprop("NBF_CONFIG.*"))[0]
        cases = [
            ("FOCUS_SYNC", "FOCUS_SYNC_VALUE", "nan"),
            ("POLLING_PERIOD", "PERIOD_MS", "nan"),
            ("ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", "inf"),
            ("REL_FOCUS_POSITION", "FOCUS_RELATIVE_POSITION", "-inf"),
            ("FOCUS_MAX", "FOCUS_MAX_VALUE", "nan"),
            ("FOCUS_BACKLASH_STEPS", "FOCUS_BACKLASH_VALUE", "-nan"),
            ("NBF_CONFIG", config, "nan"),
        ]
        for prop, element, value in cases:
            with self.subTest(prop=prop, value=value):
                before = self.server.getprop("%s.%s" % (prop, element))
                position = self.position()
                answer = self.send('<newNumberVector device="NimboFocuser" name="%s"><oneNumber name="%s">%s'
                                   '</oneNumber></newNumberVector>' % (prop, element, value),
                                   b"must be a finite number")
                self.assertIn(b"Refused: %s must be a finite number" % element.encode(), answer)
                self.assertTrue(self.alert(answer, prop), answer[-2000:])
                self.assertEqual(self.server.getprop("%s.%s" % (prop, element)), before, "the old value stays")
                self.assertEqual(self.position(), position, "nothing moved")
                self.assert_still_answering(pids)
        self.move_to(self.position() + 50)


def firmware_package(image, device_code=3, image_version=0x02030400):
    """The package format of tests/support/firmware_support.cpp: 24 little-endian header bytes, then the image."""
    return struct.pack("<IIiIIi", 0x7766626E, 1, 24, device_code, image_version, len(image)) + image


class TextOnlyClient:
    """A client that never enables BLOBs, as indi_getprop or a plain GUI:
    what indiserver sends it, read in the background."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.sock.sendall(b'<getProperties version="1.7" device="NimboFocuser"/>')
        self.data = b""
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        try:
            while True:
                chunk = self.sock.recv(1 << 16)
                if not chunk:
                    return
                self.data += chunk
        except OSError:
            return

    def last_state(self, prop):
        states = re.findall(rb'<set\w+Vector[^>]* name="%s"[^>]* state="(\w+)"' % prop.encode(), self.data)
        return states[-1].decode() if states else None

    def close(self):
        self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()
        self.reader.join(timeout=5)


class FirmwareTest(ConnectedFocuser):
    def setUp(self):
        # indiserver forwards BLOB properties only to clients that asked for
        # BLOBs: the results must reach the others on the text route.
        self.text_only = TextOnlyClient(self.server.port)
        self.addCleanup(self.text_only.close)
        # Its definitions in: from then on indiserver forwards it the updates.
        self.server.wait(lambda: b'name="NBF_FIRMWARE_TEXT"' in self.text_only.data,
                         what="the text route defined to the text-only client")

    def upload(self, package, how="--text", prop="NBF_FIRMWARE_TEXT.PACKAGE_BASE64"):
        with tempfile.NamedTemporaryFile(prefix="nbf-package-", delete=False) as f:
            f.write(package)
        self.addCleanup(os.unlink, f.name)
        # Ended on the route's own property: it carries the outcome's message
        # and comes after the BLOB property's state, so nothing is cut off.
        return self.server.probe(60, how, "%s=%s" % (prop, f.name), "--end", "%s=done" % prop.split(".")[0])

    def test_upload_with_progress_while_the_driver_stays_responsive(self):
        # 1024 blocks: about 2 s over the simulated USB frames. The image's
        # first word becomes the firmware version.
        image = bytes([2, 3, 4, 0]) + bytes((i * 31 + 7) & 0xFF for i in range(32768 - 4))
        probe = self.upload(firmware_package(image))
        probe.wait_for(lambda text: text.startswith("UPDATE NBF_FIRMWARE_PROGRESS Busy") and
                       float(text.split()[3]) > 0)
        # A command meanwhile is answered while the upload runs: refused, with the reason.
        self.server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=10")
        refused, _ = probe.wait_for(lambda text: text.startswith("UPDATE ABS_FOCUS_POSITION Alert"))
        self.assertEqual(probe.finish(), 0)
        ended = [stamp for stamp, state, _ in probe.updates("NBF_FIRMWARE_PROGRESS") if state != "Busy"][0]
        self.assertLess(refused, ended, "the refusal came only after the upload")
        self.assertTrue(any("firmware upload is running" in m for m in probe.messages()), probe.messages())

        # Progress published along the way, not only at the end (how often in
        # time depends on the machine's load: the benchmarks measure that).
        progress = probe.updates("NBF_FIRMWARE_PROGRESS")
        sent = [values[0] for _, state, values in progress if state == "Busy"]
        self.assertGreaterEqual(len(set(sent)), 3, progress)
        self.assertEqual(sent, sorted(sent), progress)
        self.assertEqual(progress[-1][1], "Ok")
        self.assertEqual(progress[-1][2][:2], [1024, 1024])
        self.assertEqual([s for _, s, _ in probe.updates("NBF_FIRMWARE")][-1], "Ok")
        self.server.wait(lambda: self.text_only.last_state("NBF_FIRMWARE_TEXT") == "Ok", what="Ok on the text route")
        self.assertIn(b"Firmware loaded in", self.text_only.data)
        self.server.wait(lambda: self.server.get("NBF_IDENTITY.FIRMWARE") == "2.3.4")
        # Polling and commands are back.
        self.move_to(self.position() + 100)

    def test_package_for_another_model_refused_with_the_result_name(self):
        probe = self.upload(firmware_package(bytes(1024), device_code=1))
        self.assertEqual(probe.finish(), 0)
        self.assertEqual([s for _, s, _ in probe.updates("NBF_FIRMWARE")][-1], "Alert")
        self.assertTrue(any("NB_ERROR_INVALID_PARAMETER" in m for m in probe.messages()), probe.messages())
        self.server.wait(lambda: self.text_only.last_state("NBF_FIRMWARE_TEXT") == "Alert",
                         what="Alert on the text route")
        self.assertIn(b"NB_ERROR_INVALID_PARAMETER", self.text_only.data)

    def test_upload_from_a_file_on_this_computer(self):
        image = bytes([4, 5, 6, 0]) + bytes(2044)
        with tempfile.NamedTemporaryFile(prefix="nbf-package-", delete=False) as f:
            f.write(firmware_package(image))
        self.addCleanup(os.unlink, f.name)
        probe = self.server.probe(60, "--path", "NBF_FIRMWARE_PATH.PATH=" + f.name, "--end", "NBF_FIRMWARE_PATH=done")
        self.assertEqual(probe.finish(), 0)
        self.assertEqual([s for _, s, _ in probe.updates("NBF_FIRMWARE_PATH")], ["Busy", "Ok"])
        self.assertTrue(any("Firmware loaded" in m for m in probe.messages()), probe.messages())
        # Seen by a client that takes no BLOBs, as indi_getprop.
        self.assertEqual(self.server.getprop("NBF_FIRMWARE_PATH._STATE", "NBF_FIRMWARE_PATH.PATH"),
                         {"NBF_FIRMWARE_PATH._STATE": "Ok", "NBF_FIRMWARE_PATH.PATH": f.name})
        self.server.wait(lambda: self.server.get("NBF_IDENTITY.FIRMWARE") == "4.5.6")
        self.move_to(self.position() + 100)

    def test_a_path_that_is_no_package_file_is_refused_and_nothing_is_sent(self):
        work = tempfile.mkdtemp(prefix="nbf-paths-")
        self.addCleanup(shutil.rmtree, work, True)
        fifo = os.path.join(work, "fifo")
        os.mkfifo(fifo)  # opened as the driver would, it would wait for a writer for ever
        big = os.path.join(work, "big.bin")
        with open(big, "wb") as f:
            f.write(bytes(64 * 1024 + 1))
        cases = [("relative.bin", "not a full path"), (os.path.join(work, "missing.bin"), "missing"),
                 (work, "a directory"), (fifo, "a FIFO"), ("/dev/zero", "a character device"),
                 (big, "too big"), ("/" + "x" * 5000, "longer than Linux takes")]
        for path, reason in cases:
            with self.subTest(path=path[:60]):
                probe = self.server.probe(30, "--path", "NBF_FIRMWARE_PATH.PATH=" + path,
                                          "--end", "NBF_FIRMWARE_PATH=done")
                self.assertEqual(probe.finish(), 0)
                self.assertEqual([s for _, s, _ in probe.updates("NBF_FIRMWARE_PATH")], ["Alert"])
                self.assertTrue(any(reason in m for m in probe.messages()), probe.messages())
                self.assertFalse(any("x" * 100 in m for m in probe.messages()), "a long path is not echoed")
                self.assertEqual(probe.updates("NBF_FIRMWARE_PROGRESS"), [])
        self.move_to(self.position() + 50)

    def test_blob_through_indiserver(self):
        # What becomes of a client's BLOB depends on INDI's version. 1.9's
        # indiserver hands it to its driver in shared memory that 1.9's
        # driver library cannot read: the driver gets the size alone and
        # must not upload what it did not get. From 2.0 on the bytes arrive
        # and the upload runs to its end.
        image = bytes([3, 4, 5, 0]) + bytes(1020)
        probe = self.upload(firmware_package(image), "--blob", "NBF_FIRMWARE.PACKAGE")
        self.assertEqual(probe.finish(), 0)
        states = [s for _, s, _ in probe.updates("NBF_FIRMWARE")]
        if INDI_VERSION < (2, 0):
            self.assertEqual(states[-1], "Alert")
            self.assertTrue(any("did not reach the driver" in m for m in probe.messages()), probe.messages())
            self.assertEqual(probe.updates("NBF_FIRMWARE_PROGRESS"), [])
        else:
            self.assertEqual(states[-1], "Ok", probe.messages())
            progress = probe.updates("NBF_FIRMWARE_PROGRESS")
            self.assertEqual(progress[-1][1], "Ok")
            self.assertEqual(progress[-1][2][:2], [32, 32])
            self.assertTrue(any("Firmware loaded" in m for m in probe.messages()), probe.messages())
            self.server.wait(lambda: self.server.get("NBF_IDENTITY.FIRMWARE") == "3.4.5")


class FirmwareBlobTest(unittest.TestCase):
    """The BLOB handler itself, with the BLOB inline as INDI's protocol has
    it: the driver on its own, INDI's XML on its standard input."""

    def test_blob_upload_inline(self):
        home = tempfile.mkdtemp(prefix="nbf-indi-home-")
        self.addCleanup(shutil.rmtree, home, True)
        image = bytes([3, 4, 5, 0]) + bytes(2044)
        package = firmware_package(image)
        encoded = base64.b64encode(package).decode()
        request = (
            '<getProperties version="1.7"/>\n'
            '<newSwitchVector device="NimboFocuser" name="SIMULATION"><oneSwitch name="ENABLE">On</oneSwitch></newSwitchVector>\n'
            '<newSwitchVector device="NimboFocuser" name="CONNECTION"><oneSwitch name="CONNECT">On</oneSwitch></newSwitchVector>\n'
            '<newBLOBVector device="NimboFocuser" name="NBF_FIRMWARE"><oneBLOB name="PACKAGE" size="%d" enclen="%d" '
            'format=".bin">%s</oneBLOB></newBLOBVector>\n' % (len(package), len(encoded), encoded))
        env = sanitizer_env(dict(os.environ, HOME=home, NBFOCUSER_INDI_SIMULATE="lark"), home)
        proc = subprocess.Popen([DRIVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                env=env, start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        proc.stdin.write(request.encode())
        proc.stdin.flush()
        out = b""
        deadline = time.monotonic() + 30
        # INDI 1.9 waits for its server's answer to a ping after each BLOB
        # vector it sends; here the test is the server.
        while b"3.4.5" not in out and b"upload failed" not in out and time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stdout], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                break
            before = out.count(b"<pingRequest")
            out += chunk
            for uid in re.findall(rb"<pingRequest uid='([^']*)'", out)[before:]:
                proc.stdin.write(b'<pingReply uid="' + uid + b'"/>\n')
                proc.stdin.flush()
        proc.stdin.close()
        proc.wait(timeout=10)
        proc.stdout.close()
        check_sanitizer_reports(home)
        text = out.decode(errors="replace")
        self.assertIn("Firmware loaded", text)
        self.assertIn("3.4.5", text)  # the new firmware version, published as identity


class LinkTest(unittest.TestCase):
    """libindidriver exports a libusb-based hidapi under hidapi's own names;
    the driver's library must run hidraw's, and INDI its own."""

    def test_no_hidapi_symbol_in_the_dynamic_tables(self):
        symbols = subprocess.run(["readelf", "--dyn-syms", "-W", DRIVER], capture_output=True, text=True, check=True)
        relocations = subprocess.run(["objdump", "-R", DRIVER], capture_output=True, text=True, check=True)
        for listing in (symbols.stdout, relocations.stdout):
            self.assertEqual([row for row in listing.splitlines() if " hid_" in row], [])

    def run_driver(self, connect, env=None, prefix=()):
        """The driver on its own, INDI's XML on its standard input, the real HID
        path (no simulation); the dynamic linker reports each symbol as it binds."""
        home = tempfile.mkdtemp(prefix="nbf-indi-home-")
        self.addCleanup(shutil.rmtree, home, True)
        env = sanitizer_env(dict(os.environ, HOME=home, LD_DEBUG="bindings", **(env or {})), home)
        env.pop("LD_BIND_NOW", None)
        proc = subprocess.Popen([*prefix, DRIVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=env, text=True, start_new_session=True)
        request = '<getProperties version="1.7"/>\n'
        if connect:
            request += ('<newSwitchVector device="NimboFocuser" name="CONNECTION">'
                        '<oneSwitch name="CONNECT">On</oneSwitch></newSwitchVector>\n')
        try:
            out, err = proc.communicate(request, timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        check_sanitizer_reports(home)
        return out, err

    def test_scan_runs_hidraw(self):
        out, err = self.run_driver(connect=True)
        self.assertIn("no focuser is attached", out)  # the scan ran, and found none here
        # libudev's enumeration is what hidraw's hid_enumerate calls (INDI's
        # libusb copy calls none), and the driver binds no hid_* name to
        # another object. The dynamic linker names the main program by its
        # path at start-up and by an empty name later.
        def source(row):
            return row.split("binding file ", 1)[1].split(" to ", 1)[0].replace("[0]", "").strip()

        bound = [row for row in err.splitlines() if "binding file" in row]
        from_driver = [row for row in bound if source(row) in ("", DRIVER) or source(row).endswith("/" + os.path.basename(DRIVER))]
        self.assertTrue(any("libudev" in row and "`udev_enumerate_scan_devices'" in row for row in from_driver))
        self.assertEqual([row for row in from_driver if "`hid_" in row], [])

    def test_focuser_that_may_not_be_opened_is_named(self):
        # A faked /sys and /dev holding one focuser whose node is mode 0; root
        # would open it, so the driver runs without the capability to.
        tree = tempfile.mkdtemp(prefix="nbf-indi-tree-")
        self.addCleanup(shutil.rmtree, tree, True)
        device = os.path.join(tree, "sys/class/hidraw/hidraw3/device")
        os.makedirs(device)
        with open(os.path.join(device, "uevent"), "w") as f:
            f.write("DRIVER=hid-generic\nHID_ID=0003:%08X:%08X\n" % USB_IDS)
        os.makedirs(os.path.join(tree, "dev"))
        node = os.path.join(tree, "dev/hidraw3")
        open(node, "w").close()
        os.chmod(node, 0)
        prefix = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"] if os.geteuid() == 0 else []
        out, _ = self.run_driver(connect=True, env={"NBFOCUSER_DEVICE_TREE": tree}, prefix=prefix)
        self.assertIn("1 focuser found that this user may not open (%s): see PERMISSIONS in indi_nbfocuser(1)" % node,
                      out)

    def test_without_a_scan_no_enumeration(self):
        # Shows that the binding above comes from the scan (lazy binding).
        dynamic = subprocess.run(["readelf", "-d", DRIVER], capture_output=True, text=True, check=True).stdout
        if "BIND_NOW" in dynamic or "Flags: NOW" in dynamic:
            self.skipTest("the driver is linked with immediate binding")
        _, err = self.run_driver(connect=False)
        self.assertNotIn("`udev_enumerate_scan_devices'", err)


USB_IDS = tuple(int(v, 16) for v in os.environ.get("NBF_USB_IDS", "0x1209:0x4E46").split(":"))


if __name__ == "__main__":
    unittest.main()
