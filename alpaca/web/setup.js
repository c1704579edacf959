// The setup page: every focuser (or the one of /setup/v1/focuser/N/setup),
// its live state and chart, moves and settings. Device text only ever goes
// into textContent or form values, never into markup.
"use strict";

const HISTORY_MS = 5 * 60 * 1000;  // what the chart shows
const POLL_MS = 1000;
const CHANGE_HEADERS = { "X-Requested-With": "nbfocuser-setup", "Content-Type": "application/json" };

function onlyDevice() {
  const match = /^\/setup\/v1\/focuser\/(\d+)\/setup$/.exec(window.location.pathname);
  return match ? Number(match[1]) : null;
}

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

function degrees(value) {
  return value === null || value === undefined ? "—" : value.toFixed(2) + " °C";
}

class FocuserView {
  constructor(info, template) {
    this.number = info.deviceNumber;
    this.base = "/setup/v1/focuser/" + this.number + "/";
    this.history = [];
    this.since = 0;
    this.root = template.content.firstElementChild.cloneNode(true);
    this.root.dataset.device = String(this.number);
    this.showIdentity(info);
    this.wire();
  }

  field(name) { return this.root.querySelector('[data-field="' + name + '"]'); }
  input(name) { return this.root.querySelector('[data-input="' + name + '"]'); }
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
    this.root.querySelector('[data-button="halt"]').addEventListener("click", () => {
      change(this.base + "halt").then(() => this.say("moveMessage", "Halted."),
                                      (e) => this.say("moveMessage", e.message, true));
    });
    form("settings").addEventListener("submit", (event) => {
      event.preventDefault();
      this.save();
    });
  }

  async move(body) {
    try {
      const answer = await change(this.base + "move", body);
      this.say("moveMessage", "Moving to " + answer.target + ".");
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
    for (const select of this.root.querySelectorAll("[data-status-field]")) {
      select.replaceChildren();
      for (const name of s.allowedFields) {
        const option = document.createElement("option");
        option.value = name;
        option.textContent = name;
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
      this.field("title").textContent = body.name + " (device " + this.number + ")";
      this.say("settingsMessage", "Saved.");
    } catch (e) {
      this.say("settingsMessage", e.message, true);
    }
  }

  async poll() {
    let s;
    try {
      s = await getJson(this.base + "status?since=" + this.since);
    } catch (e) {
      this.field("error").textContent = e.message;
      return;
    }
    this.field("error").textContent = s.error || "";
    this.field("connected").textContent = s.connected ? "connected" : "not connected";
    if (s.result === 0) {
      this.field("position").textContent = String(s.position);
      this.field("moving").textContent = s.moving ? "yes" : "no";
      this.field("stalled").textContent = s.stalled ? "yes" : "no";
      this.field("temperature").textContent = degrees(s.temperature);
      this.field("temperatures").textContent = degrees(s.thermistor) + " / " + degrees(s.sensor) +
          (s.secondThermistor === null || s.secondThermistor === undefined ? "" : " / " + degrees(s.secondThermistor));
    }
    for (const point of s.history) this.history.push(point);
    if (s.history.length) this.since = s.history[s.history.length - 1][0];
    const oldest = s.now - HISTORY_MS;
    while (this.history.length && this.history[0][0] < oldest) this.history.shift();
    this.draw(s.now);
  }

  draw(now) {
    const canvas = this.field("chart");
    const g = canvas.getContext("2d");
    const w = canvas.width, h = canvas.height, pad = 6;
    g.clearRect(0, 0, w, h);
    const x = (t) => pad + (w - 2 * pad) * (1 - (now - t) / HISTORY_MS);
    const line = (index, colour) => {
      const values = this.history.map((p) => p[index]).filter((v) => v !== null);
      if (!values.length) return;
      let low = Math.min(...values), high = Math.max(...values);
      if (high - low < 1e-9) { low -= 1; high += 1; }
      const y = (v) => h - pad - (h - 2 * pad) * (v - low) / (high - low);
      g.strokeStyle = colour;
      g.lineWidth = 2;
      g.beginPath();
      let started = false;
      for (const p of this.history) {
        if (p[index] === null) { started = false; continue; }
        if (started) g.lineTo(x(p[0]), y(p[index])); else g.moveTo(x(p[0]), y(p[index]));
        started = true;
      }
      g.stroke();
      g.fillStyle = colour;
      g.font = "11px sans-serif";
      g.fillText(String(Math.round(high * 100) / 100), pad + 2, index === 1 ? 12 : 24);
    };
    line(1, "#2e6fd8");
    line(2, "#e67e22");
  }
}

async function start() {
  const main = document.getElementById("focusers");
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
  if (!shown.length) {
    main.textContent = "No focuser is attached.";
    return;
  }
  for (const focuser of shown) {
    const view = new FocuserView(focuser, template);
    main.appendChild(view.root);
    view.loadSettings().catch((e) => view.say("settingsMessage", e.message, true));
    view.poll();
    setInterval(() => view.poll(), POLL_MS);
  }
}

document.addEventListener("DOMContentLoaded", start);
