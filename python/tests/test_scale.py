"""The Pythonic face against the simulated scale."""

from __future__ import annotations

import datetime
import pydoc
import threading

import pytest

import kolvar
from conftest import Sim, free_port


def test_a_reading_over_tcp(sim: Sim) -> None:
    sim.tell("load 2.5")
    with kolvar.Scale.tcp(sim.address) as scale:
        reading = scale.weigh()
        assert reading.weight == pytest.approx(5.51)
        assert reading.units == "lb"
        assert reading.text.strip() == "5.51 lb"
        assert reading.stable and not reading.status.over_capacity
        assert reading.condition is None
        assert reading.time.tzinfo is not None
        assert abs(reading.time - datetime.datetime.now().astimezone()) < datetime.timedelta(minutes=1)
        assert str(reading).startswith("5.51 lb (stable")
        assert scale.counters.good_replies >= 2


def test_a_reading_over_a_pseudo_terminal(pty_sim: Sim) -> None:
    pty_sim.tell("load 1")
    with kolvar.Scale.serial(pty_sim.link, settings="9600,E,7,1") as scale:
        assert scale.weigh().weight == pytest.approx(2.2, abs=0.01)
        assert scale.weigh("high").resolution == "high"


def test_a_scale_that_connects_to_a_listening_control() -> None:
    port = free_port()
    scale_side = Sim("--tcp-client", f"127.0.0.1:{port}")
    try:
        with kolvar.Scale.listen(port) as scale:
            assert scale.control.CommType == 2
            assert scale.weigh().units == "lb"
    finally:
        scale_side.stop()


def test_over_capacity_has_no_weight(sim: Sim) -> None:
    sim.tell("over")
    with kolvar.Scale.tcp(sim.address) as scale:
        reading = scale.weigh()
        assert reading.weight is None
        assert reading.condition == "over capacity"
        assert reading.status.over_capacity


def test_a_refused_zero_and_tare_say_why(sim: Sim) -> None:
    with kolvar.Scale.tcp(sim.address) as scale:
        with pytest.raises(kolvar.RefusedError) as refused:
            scale.tare()  # nothing on it: gross at zero
        assert refused.value.reasons and refused.value.status.at_zero
        sim.tell("load 3")
        assert not scale.tare().in_motion
        sim.tell("over")
        with pytest.raises(kolvar.RefusedError, match="capacity"):
            scale.zero()


@pytest.mark.parametrize("command, kind, number", [
    ("fault question", kolvar.RequestError, None),
    ("fault silent", kolvar.RequestError, 4),
])
def test_a_failed_request_carries_its_number(sim: Sim, command: str, kind: type,
                                             number: int) -> None:
    with kolvar.Scale.tcp(sim.address) as scale:
        sim.tell(command)
        with pytest.raises(kind) as failed:
            scale.weigh()
        assert failed.value.text
        if number is not None:
            assert failed.value.number == number


def test_other_threads_run_while_a_request_waits(sim: Sim) -> None:
    with kolvar.Scale.tcp(sim.address) as scale:
        sim.tell("fault silent")
        ticks = []
        done = threading.Event()

        def tick() -> None:
            while not done.wait(0.01):
                ticks.append(1)

        ticker = threading.Thread(target=tick)
        ticker.start()
        try:
            with pytest.raises(kolvar.RequestError):
                scale.weigh()
        finally:
            done.set()
            ticker.join()
        # The GIL was free while C waited for the reply.
        assert ticks


def test_a_refused_connection_is_a_link_error() -> None:
    with pytest.raises(kolvar.LinkError) as failed:
        kolvar.Scale.tcp(f"127.0.0.1:{free_port()}")
    assert failed.value.number == 10061
    assert "refused" in failed.value.text


def test_members_by_name(sim: Sim) -> None:
    with kolvar.Scale.tcp(sim.address) as scale:
        control = scale.control
        assert control.CommType == 1 and control["RemotePort"] == int(sim.address.split(":")[1])
        ok, weight = control.GetStdWt()
        assert ok is True and weight == pytest.approx(0)
        assert "GetStdWt" in control.members()
        with pytest.raises(kolvar.MemberError) as missing:
            control.NoSuchThing
        assert missing.value.number == 438
        with pytest.raises(kolvar.ValueRefusedError) as invalid:
            control.Settings = "fast please"
        assert invalid.value.number == 380
        with pytest.raises(kolvar.ValueRefusedError) as read_only:
            control["ScaleCommEvent"] = 1
        assert read_only.value.number == 383


def test_save_and_load(sim: Sim, tmp_path) -> None:
    saved = str(tmp_path / "scale.kvp")
    with kolvar.Scale.tcp(sim.address) as scale:
        scale.save(saved)
    with kolvar.Scale.load(saved) as scale:
        assert scale.is_open and scale.weigh().units == "lb"


def test_events_as_callbacks_and_readings_as_an_iterator(sim: Sim) -> None:
    sim.tell("load 1")
    with kolvar.Scale.tcp(sim.address) as scale:
        events = []
        scale.on_event(events.append)
        readings = []
        for reading in scale.readings(rate=10):
            readings.append(reading)
            if len(readings) == 3:
                break
        assert [r.weight for r in readings] == [pytest.approx(2.2, abs=0.01)] * 3
        weights = [e for e in events if e.name == "weight"]
        assert len(weights) >= 3 and weights[0].reading is not None
        assert weights[0].words


def test_a_handler_that_raises_is_not_lost(sim: Sim) -> None:
    with kolvar.Scale.tcp(sim.address) as scale:
        @scale.on_event
        def broken(event: kolvar.Event) -> None:
            raise KeyError("from the handler")

        with pytest.raises(KeyError, match="from the handler"):
            for _ in scale.readings(rate=10):
                pass


def test_a_lost_link_reconnects(sim: Sim) -> None:
    with kolvar.Scale.tcp(sim.address) as scale:
        scale.auto_reconnect = True
        names = []
        scale.on_event(lambda e: names.append(e.name))
        sim.tell("fault drop")
        with pytest.raises(kolvar.RequestError):
            scale.weigh()
        sim.tell("fault none")
        readings = 0
        for _ in scale.readings(rate=10, timeout=20):
            readings += 1
            if "reconnected" in names and readings >= 2:
                break
        assert "reconnecting" in names and "reconnected" in names
        assert scale.counters.reconnections >= 1


def test_a_closed_link_ends_the_readings_without_reconnecting(sim: Sim) -> None:
    with kolvar.Scale.tcp(sim.address) as scale:
        sim.tell("fault silent")
        # The third reply in a row that does not come closes the link.
        with pytest.raises(kolvar.LinkError) as closed:
            for _ in scale.readings(rate=10, timeout=30):
                pass
        assert closed.value.text and not scale.is_open


def test_a_call_from_another_thread_is_refused(sim: Sim) -> None:
    with kolvar.Scale.tcp(sim.address) as scale:
        caught = []

        def other() -> None:
            try:
                scale.weigh()
            except kolvar.KolvarError as error:
                caught.append(error)

        thread = threading.Thread(target=other)
        thread.start()
        thread.join()
        assert len(caught) == 1
        assert isinstance(caught[0], kolvar.WrongThreadError)
        assert caught[0].number == -1 and "thread" in caught[0].text
        # The scale is untouched, and a post from there is welcome.
        ran = []
        threading.Thread(target=lambda: scale.host.post(lambda: ran.append(1))).start()
        while not ran:
            scale.host.wait(1)
        assert scale.weigh().units == "lb"


def test_help_reads_well() -> None:
    text = pydoc.render_doc(kolvar.Scale, renderer=pydoc.plaintext)
    for words in ("Scale.tcp", "weigh(self, resolution", "RefusedError", "readings("):
        assert words in text
