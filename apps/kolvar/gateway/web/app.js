// The live page: a tile a scale, kept up to date by the gateway's event
// stream (/api/events); zero and tare with the operator's token.
"use strict";

const page = {
  scales: new Map(),     // name -> the scale as /api/scales gives it
  tiles: new Map(),      // name -> its elements
  clockOffset: 0,        // the gateway's clock less this one, in ms
  token: sessionStorage.getItem("kolvar-token") || "",
  source: null,
  retryMs: 1000,
  retryTimer: 0,
  connected: false,
};

const $ = (id) => document.getElementById(id);

function say(text, kind) {
  const message = $("message");
  message.textContent = text;
  message.className = "message" + (kind ? " " + kind : "");
}

function authHeaders() {
  return page.token ? { Authorization: "Bearer " + page.token } : {};
}

function capitalised(text) {
  return text ? text[0].toUpperCase() + text.slice(1) : text;
}

const linkWords = {
  online: "Link up",
  "link-down": "Link down",
  offline: "Not served",
};

// The weight as the scale showed it: its digits, not the float's.
function weightParts(reading) {
  if (reading.weight === null || reading.weight === undefined) {
    return { value: capitalised(reading.condition || "no weight"), units: "", condition: true };
  }
  if (reading.display_units === "lb-oz") {
    return { value: reading.pounds + " lb " + reading.ounces, units: "oz" };
  }
  const digits = /-?\d+(?:\.\d+)?/.exec(reading.weight_text || "");
  return { value: digits ? digits[0] : String(reading.weight), units: reading.units || "" };
}

function ageWords(reading) {
  if (!reading || !reading.time) return "no reading yet";
  const ms = Date.now() + page.clockOffset - Date.parse(reading.time);
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 2) return "updated just now";
  if (s < 120) return "updated " + s + " s ago";
  if (s < 7200) return "updated " + Math.round(s / 60) + " min ago";
  return "updated " + Math.round(s / 3600) + " h ago";
}

function makeTile(name) {
  const el = (tag, cls, text) => {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text) node.textContent = text;
    return node;
  };
  const tile = el("article", "tile");
  tile.id = "tile-" + name;
  tile.dataset.scale = name;
  const head = el("div", "tile-head");
  const title = el("h2", "", name);
  title.id = "name-" + name;
  tile.setAttribute("aria-labelledby", title.id);
  const link = el("span", "link");
  head.append(title, link);
  const weight = el("p", "weight");
  const value = el("span", "value", "–");
  const units = el("span", "units");
  weight.append(value, units);
  const status = el("p", "status");
  const detail = el("p", "detail");
  const meta = el("p", "meta");
  const actions = el("div", "actions");
  const buttons = ["zero", "tare"].map((command) => {
    const button = el("button", "", capitalised(command));
    button.type = "button";
    button.dataset.command = command;
    button.setAttribute("aria-label", capitalised(command) + " " + name);
    button.addEventListener("click", () => send(name, command, button));
    actions.append(button);
    return button;
  });
  const reply = el("p", "reply");
  reply.setAttribute("aria-live", "polite");
  tile.append(head, weight, status, detail, meta, actions, reply);
  return { tile, link, value, units, status, detail, meta, actions, buttons, reply };
}

function render(name) {
  const scale = page.scales.get(name);
  let t = page.tiles.get(name);
  if (!t) {
    t = makeTile(name);
    page.tiles.set(name, t);
    placeTiles();
  }
  t.tile.dataset.state = scale.state;
  t.link.textContent = linkWords[scale.state] || scale.state;
  const reading = scale.reading;
  if (reading) {
    const parts = weightParts(reading);
    t.value.textContent = parts.value;
    t.value.classList.toggle("condition", !!parts.condition);
    t.units.textContent = parts.units;
    t.status.textContent = (reading.status || []).map(capitalised).join(" · ");
    const flags = reading.flags || {};
    t.status.classList.toggle("moving", !!flags.in_motion);
    t.status.classList.toggle("fault", !!(flags.over_capacity || flags.under_capacity || flags.zero_error));
  } else {
    t.value.textContent = "–";
    t.units.textContent = "";
    t.status.textContent = "No reading yet";
  }
  const event = scale.last_event;
  t.detail.textContent = scale.state !== "online" && event && event.error ? event.error
    : scale.state !== "online" && event && event.text ? capitalised(event.text) : "";
  t.detail.hidden = !t.detail.textContent;
  ageOf(name);
  t.actions.hidden = !page.token;
}

function ageOf(name) {
  const scale = page.scales.get(name);
  const t = page.tiles.get(name);
  if (!scale || !t) return;
  t.meta.textContent = ageWords(scale.reading) + " · " + scale.link;
  const old = !scale.reading || scale.state !== "online";
  t.tile.classList.toggle("stale", old);
}

function placeTiles() {
  const main = $("scales");
  const names = [...page.tiles.keys()].sort();
  main.replaceChildren(...names.map((n) => page.tiles.get(n).tile));
  if (names.length === 0) {
    const empty = document.createElement("p");
    empty.className = "empty";
    empty.textContent = "The gateway serves no scales.";
    main.append(empty);
  }
  main.setAttribute("aria-busy", "false");
}

function takeTime(time) {
  if (time) page.clockOffset = Date.parse(time) - Date.now();
}

function takeSnapshot(snapshot) {
  takeTime(snapshot.time);
  const names = new Set(snapshot.scales.map((s) => s.name));
  for (const name of [...page.tiles.keys()]) {
    if (!names.has(name)) {
      page.tiles.delete(name);
      page.scales.delete(name);
    }
  }
  for (const scale of snapshot.scales) page.scales.set(scale.name, scale);
  placeTiles();
  for (const scale of snapshot.scales) render(scale.name);
}

function update(name, change) {
  const scale = page.scales.get(name);
  if (!scale) return;
  Object.assign(scale, change);
  render(name);
}

function setReachable(reachable, words) {
  page.connected = reachable;
  document.body.classList.toggle("unreachable", !reachable);
  const banner = $("banner");
  banner.hidden = reachable;
  if (!reachable) banner.textContent = words;
  $("connection").textContent = reachable
    ? "Live: updates as the scales report"
    : "Not connected: trying again";
}

function connect() {
  clearTimeout(page.retryTimer);
  if (page.source) page.source.close();
  const url = "/api/events" + (page.token ? "?token=" + encodeURIComponent(page.token) : "");
  const source = new EventSource(url);
  page.source = source;
  source.addEventListener("snapshot", (e) => {
    page.retryMs = 1000;
    setReachable(true);
    takeSnapshot(JSON.parse(e.data));
  });
  source.addEventListener("reading", (e) => {
    const m = JSON.parse(e.data);
    takeTime(m.time);
    update(m.scale, { reading: m.reading });
  });
  source.addEventListener("state", (e) => {
    const m = JSON.parse(e.data);
    takeTime(m.time);
    update(m.scale, { state: m.state });
  });
  source.addEventListener("link", (e) => {
    const m = JSON.parse(e.data);
    takeTime(m.time);
    update(m.scale, { last_event: m.event });
  });
  source.addEventListener("error", () => {
    // Closed here and opened again by this page, with back-off, whatever
    // the browser would do of itself.
    source.close();
    if (page.source !== source) return;
    page.source = null;
    diagnose().then((words) => {
      setReachable(false, words);
      page.retryTimer = setTimeout(connect, page.retryMs);
      page.retryMs = Math.min(page.retryMs * 2, 5000);
    });
  });
}

// Why the stream failed, in words for the banner.
async function diagnose() {
  try {
    const response = await fetch("/api/scales", { headers: authHeaders(), cache: "no-store" });
    if (response.status === 401) {
      return "This gateway shows its scales only with the operator token: enter it above.";
    }
    if (response.status === 503) {
      return "The gateway is busy (too many pages are open); trying again.";
    }
    return "The connection to the gateway broke; reconnecting…";
  } catch (err) {
    return "The gateway cannot be reached. The weights shown are old; trying again…";
  }
}

async function send(name, command, button) {
  const t = page.tiles.get(name);
  button.disabled = true;
  t.reply.className = "reply";
  t.reply.textContent = capitalised(command) + "…";
  try {
    const response = await fetch("/api/scales/" + encodeURIComponent(name) + "/" + command, {
      method: "POST",
      headers: authHeaders(),
    });
    const reply = await response.json().catch(() => ({}));
    if (response.status === 401 || response.status === 403) {
      forgetToken();
      say("The gateway refused the token: " + (reply.error || response.statusText), "bad");
      t.reply.textContent = "";
      return;
    }
    if (reply.ok && reply.taken === false) {
      t.reply.className = "reply bad";
      t.reply.textContent = "The scale did not " + command + ": " + (reply.refusal || []).join("; ");
    } else if (reply.ok) {
      t.reply.className = "reply good";
      t.reply.textContent = command === "zero" ? "Zeroed" : "Tared";
    } else {
      t.reply.className = "reply bad";
      t.reply.textContent = capitalised(command) + " failed: " + (reply.error || response.statusText);
    }
  } catch (err) {
    t.reply.className = "reply bad";
    t.reply.textContent = "The gateway cannot be reached; " + command + " was not sent.";
  } finally {
    button.disabled = false;
  }
}

function showToken() {
  const has = !!page.token;
  $("token-forget").hidden = !has;
  $("token").hidden = has;
  $("token-use").hidden = has;
  $("token").value = "";
  $("token-label").textContent = has ? "Operator token in use" : "Operator token";
  for (const name of page.tiles.keys()) render(name);
}

function forgetToken() {
  page.token = "";
  sessionStorage.removeItem("kolvar-token");
  showToken();
  $("token").focus();
}

async function useToken(event) {
  event.preventDefault();
  const token = $("token").value.trim();
  if (!token) {
    say("Type the operator token first.", "bad");
    $("token").focus();
    return;
  }
  try {
    const response = await fetch("/api/token", {
      headers: { Authorization: "Bearer " + token },
      cache: "no-store",
    });
    if (response.status === 204) {
      page.token = token;
      sessionStorage.setItem("kolvar-token", token);
      say("Token accepted: zero and tare are on.", "good");
      showToken();
      connect();
      return;
    }
    const reply = await response.json().catch(() => ({}));
    say(response.status === 401
      ? "Wrong token: the gateway refused it. Check it with whoever runs the gateway."
      : "The gateway refused the token: " + (reply.error || response.statusText), "bad");
    $("token").select();
  } catch (err) {
    say("The gateway cannot be reached; the token was not checked.", "bad");
  }
}

document.addEventListener("DOMContentLoaded", () => {
  $("token-form").addEventListener("submit", useToken);
  $("token-forget").addEventListener("click", () => {
    forgetToken();
    say("Token forgotten: zero and tare are off.");
  });
  showToken();
  connect();
  setInterval(() => {
    for (const name of page.tiles.keys()) ageOf(name);
  }, 1000);
});
