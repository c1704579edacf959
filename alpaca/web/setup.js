// The setup page: every focuser (or the one of /setup/v1/focuser/N/setup),
// its live state and its chart (Debian's dygraphs, when installed), moves,
// sync, set zero and settings. Device text only ever goes into textContent
// or form values, never into markup.
"use strict";

const KEPT_MS = 60 * 60 * 1000;  // the longest span; the server keeps as much
const POLL_MS = 1000;
const MAX_CATCH_UP = 10;  // status answers carry 600 points at most
const CHANGE_HEADERS = { "X-Requested-With": "nbfocuser-setup", "Content-Type": "application/json" };

function onlyDevice() {
  const match = /^\/setup\/v1\/focuser\/(\d+)\/setup$/.exec(window.location.pathname);
  return match ? Number(match[1]) : null;
}

function focuserPage(number) { return "/setup/v1/focuser/" + number + "/setup"; }

async function getJson(url) {
  const response = await fetch(url, { cache: "no-store" });
  if (!response.ok) throw new Error(url + ": HTTP " + response.status);
  return response.json();
}

async function change(url, body) {
  const response = await fetch(url, {
    method: "PUT",
    headers: CHANGE_HEADERS,
    body: JSON.stringify(body === undefined ? {} : body),
  });
  let answer = {};
  try { answer = await response.json(); } catch (e) { answer = {}; }
  if (!response.ok) throw new Error(answer.error || ("HTTP " + response.status));
  return answer;
}

function present(value) { return value !== null && value !== undefined; }

function degrees(value) { return present(value) ? value.toFixed(2) + " °C" : "no reading"; }

function steps(value) { return String(value) + " steps"; }

// What a status field is in the record, from its name (statusByte8: a byte
// at offset 8; statusInt10: a 32-bit value; statusShort16: a 16-bit one).
function describeField(name) {
  const match = /^status(Byte|Int|Short)(\d+)$/.exec(name);
  if (!match) return name;
  const kind = { Byte: "byte", Int: "32-bit value", Short: "16-bit value" }[match[1]];
  return name + " (" + kind + " at offset " + match[2] + ")";
}

function range(values, show) {
  if (!values.length) return "no reading in this span";
  return "min " + show(Math.min(...values)) + ", max " + show(Math.max(...values));
}

class FocuserView {
  constructor(info, template, single) {
    this.number = info.deviceNumber;
    this.name = info.name;
    this.base = "/setup/v1/focuser/" + this.number + "/";
    this.history = [];  // [ms, position, temperature or null]
    this.since = 0;
    this.now = Date.now();
    this.spanMs = 5 * 60 * 1000;
    this.graph = null;
    this.pending = null;  // the action waiting for its confirmation
    this.root = template.content.firstElementChild.cloneNode(true);
    this.root.dataset.device = String(this.number);
    this.field("title").href = single ? "/setup" : focuserPage(this.number);
    this.field("title").title = single ? "all focusers" : "this focuser's own page";
    this.showIdentity(info);
    this.wire();
  }

  field(name) { return this.root.querySelector('[data-field="' + name + '"]'); }
  input(name) { return this.root.querySelector('[data-input="' + name + '"]'); }
  button(name) { return this.root.querySelector('[data-button="' + name + '"]'); }
  setting(name) { return this.root.querySelector('[data-setting="' + name + '"]'); }

  showIdentity(info) {
    this.field("title").textContent = info.name + " (device " + info.deviceNumber + ")";
    for (const key of ["deviceNumber", "serialNumber", "model", "friendlyName", "protocolVersion",
                       "firmwareVersion", "hardwareVersion", "uniqueId"]) {
      this.field(key).textContent = String(info[key]);
    }
  }

  say(which, text, failed) {
    const element = this.field(which);
    element.textContent = text;
    element.classList.toggle("failed", Boolean(failed));
  }

  wire() {
    const form = (name) => this.root.querySelector('[data-form="' + name + '"]');
    form("moveTo").addEventListener("submit", (event) => {
      event.preventDefault();
      this.move({ position: Number(this.input("target").value) });
    });
    form("moveBy").addEventListener("submit", (event) => {
      event.preventDefault();
      this.move({ distance: Number(this.input("distance").value) });
    });
    this.button("halt").addEventListener("click", () => {
      this.cancel();
      change(this.base + "halt").then(() => this.say("moveMessage", "Halted."),
                                      (e) => this.say("moveMessage", e.message, true));
    });
    form("sync").addEventListener("submit", (event) => {
      event.preventDefault();
      const position = Number(this.input("syncPosition").value);
      this.ask("Sync: call the focuser's present position " + steps(position) + "? It does not move.",
               () => this.command("sync", { position: position }, "Synced to " + steps(position) + "."));
    });
    this.button("zero").addEventListener("click", () => {
      this.ask("Set zero: call the focuser's present position 0 steps? It does not move.",
               () => this.command("zero", undefined, "The present position is 0 steps now."));
    });
    this.button("confirm").addEventListener("click", () => {
      const action = this.pending;
      this.cancel();
      if (action) action();
    });
    this.button("cancel").addEventListener("click", () => {
      this.cancel();
      this.say("moveMessage", "Nothing changed.");
    });
    this.input("span").addEventListener("change", () => {
      this.spanMs = Number(this.input("span").value);
      this.draw();
    });
    form("settings").addEventListener("submit", (event) => {
      event.preventDefault();
      this.save();
    });
  }

  ask(text, action) {
    this.pending = action;
    this.field("confirmText").textContent = text;
    this.field("confirm").hidden = false;
    this.button("confirm").focus();
  }

  cancel() {
    this.pending = null;
    this.field("confirm").hidden = true;
  }

  async command(what, body, done) {
    try {
      await change(this.base + what, body);
      this.say("moveMessage", done);
      this.poll();
    } catch (e) {
      this.say("moveMessage", e.message, true);
    }
  }

  async move(body) {
    this.cancel();
    try {
      const answer = await change(this.base + "move", body);
      this.say("moveMessage", "Moving to " + steps(answer.target) + ".");
      this.poll();
    } catch (e) {
      this.say("moveMessage", e.message, true);
    }
  }

  async loadSettings() {
    const s = await getJson(this.base + "settings");
    this.setting("name").value = s.name;
    this.setting("name").maxLength = s.maxNameBytes;
    this.setting("maxStep").value = s.maxStep;
    this.setting("maxIncrement").value = s.maxIncrement;
    this.setting("stepSize").value = s.stepSize;
    this.input("syncPosition").max = s.maxStep;
    for (const select of this.root.querySelectorAll("[data-status-field]")) {
      select.replaceChildren();
      for (const name of s.allowedFields) {
        const option = document.createElement("option");
        option.value = name;
        option.textContent = describeField(name);
        select.appendChild(option);
      }
      select.value = s.statusFields[select.dataset.statusField];
    }
  }

  async save() {
    const statusFields = {};
    for (const select of this.root.querySelectorAll("[data-status-field]")) {
      statusFields[select.dataset.statusField] = select.value;
    }
    const body = {
      name: this.setting("name").value,
      maxStep: Number(this.setting("maxStep").value),
      maxIncrement: Number(this.setting("maxIncrement").value),
      stepSize: Number(this.setting("stepSize").value),
      statusFields: statusFields,
    };
    // A lower MaxStep takes MaxIncrement down with it.
    if (body.maxIncrement > body.maxStep) body.maxIncrement = body.maxStep;
    try {
      await change(this.base + "settings", body);
      await this.loadSettings();
      this.name = body.name;
      this.field("title").textContent = body.name + " (device " + this.number + ")";
      this.say("settingsMessage", "Saved.");
    } catch (e) {
      this.say("settingsMessage", e.message, true);
    }
  }

  async poll() {
    let s;
    try {
      for (let round = 0; round < MAX_CATCH_UP; ++round) {
        s = await getJson(this.base + "status?since=" + this.since);
        for (const point of s.history) this.history.push(point);
        if (s.history.length) this.since = s.history[s.history.length - 1][0];
        if (!s.more) break;
      }
    } catch (e) {
      this.field("error").textContent = e.message;
      return;
    }
    this.field("error").textContent = s.error || "";
    this.field("connected").textContent = s.connected ? "connected" : "not connected";
    if (s.result === 0) {
      this.field("position").textContent = steps(s.position);
      this.field("moving").textContent = s.moving ? "yes" : "no";
      this.field("stalled").textContent = s.stalled ? "yes" : "no";
      this.field("temperature").textContent = degrees(s.temperature);
      this.field("thermistor").textContent = degrees(s.thermistor);
      this.field("sensor").textContent = degrees(s.sensor);
      this.field("secondThermistor").textContent =
          present(s.secondThermistor) ? degrees(s.secondThermistor) : "none (generation 1)";
    }
    this.now = s.now;
    while (this.history.length && this.history[0][0] < s.now - KEPT_MS) this.history.shift();
    this.draw();
  }

  draw() {
    const from = this.now - this.spanMs;
    const shown = this.history.filter((p) => p[0] >= from);
    this.field("positionRange").textContent = range(shown.map((p) => p[1]), steps);
    this.field("temperatureRange").textContent =
        range(shown.map((p) => p[2]).filter(present), degrees);
    if (typeof Dygraph === "undefined") {
      this.field("chartUnavailable").hidden = false;
      this.field("chart").hidden = true;
      return;
    }
    if (!shown.length) return;
    const data = shown.map((p) => [new Date(p[0]), p[1], p[2]]);
    const shownSpan = [new Date(from), new Date(this.now)];
    if (this.graph) {
      this.graph.updateOptions({ file: data, dateWindow: shownSpan });
      return;
    }
    this.graph = new Dygraph(this.field("chart"), data, {
      labels: ["Time", "Position", "Temperature"],
      xlabel: "Time",
      ylabel: "Position (steps)",
      y2label: "Temperature (°C)",
      series: { Temperature: { axis: "y2" } },
      axes: {
        y: { axisLabelWidth: 60 },
        y2: { independentTicks: true, axisLabelWidth: 50,
              valueFormatter: (v) => present(v) ? v.toFixed(2) + " °C" : "" },
      },
      colors: ["#2e6fd8", "#e67e22"],
      dateWindow: shownSpan,
      includeZero: false,
      height: 220,
    });
    this.root.chartView = this.graph;  // for the browser test
  }
}

// Without dygraphs' legend: it measures itself with an inline style, which
// the page's Content-Security-Policy refuses; the numbers and the ranges
// beside the chart say what a legend would.
function withoutLegend() {
  if (typeof Dygraph !== "undefined" && Dygraph.Plugins && Dygraph.Plugins.Legend) {
    Dygraph.PLUGINS = Dygraph.PLUGINS.filter((plugin) => plugin !== Dygraph.Plugins.Legend);
  }
}

async function start() {
  withoutLegend();
  const main = document.getElementById("focusers");
  const nav = document.getElementById("nav");
  const template = document.getElementById("focuser-template");
  let info;
  try {
    info = await getJson("/setup/v1/focusers");
  } catch (e) {
    main.textContent = "The server does not answer: " + e.message;
    return;
  }
  document.getElementById("server").textContent =
      info.server + " " + info.version + ", NBFocuser SDK " + info.sdkVersion;
  const wanted = onlyDevice();
  const shown = info.focusers.filter((f) => wanted === null || f.deviceNumber === wanted);
  main.replaceChildren();
  nav.replaceChildren();
  if (wanted !== null) {
    const back = document.createElement("a");
    back.href = "/setup";
    back.dataset.link = "all";
    back.textContent = "← All focusers";
    nav.appendChild(back);
  } else {
    for (const f of info.focusers) {
      const link = document.createElement("a");
      link.href = focuserPage(f.deviceNumber);
      link.dataset.link = String(f.deviceNumber);
      link.textContent = f.name + " (device " + f.deviceNumber + ")";
      nav.appendChild(link);
    }
  }
  if (!shown.length) {
    main.textContent = "No focuser is attached.";
    return;
  }
  for (const focuser of shown) {
    const view = new FocuserView(focuser, template, wanted !== null);
    main.appendChild(view.root);
    view.loadSettings().catch((e) => view.say("settingsMessage", e.message, true));
    view.poll();
    setInterval(() => view.poll(), POLL_MS);
  }
}

document.addEventListener("DOMContentLoaded", start);
