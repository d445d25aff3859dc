// The test page's scenarios. The shell test starts the probe with QUORVANE_PROBE_SCENARIO, reads the
// reports it prints, and answers probe_next when the page should go on.
const ipc = window.__QUORVANE_INTERNALS__;

async function settle(name, args) {
  try {
    return { ok: await ipc.invoke(name, args) };
  } catch (error) {
    return { err: error, type: typeof error };
  }
}

const report = (value) => ipc.invoke('probe_report', { report: value });
const next = () => ipc.invoke('probe_next', {});

// Run by the "warm" scenario: the first a few hundred times, the second some thousands of times.
function warm_function(i) {
  return i % 7;
}
function hot_function(i) {
  return i % 11;
}

const scenarios = {
  async start() {
    await report({
      step: 'start',
      title: document.title,
      marker: window.__QUORVANE_SHELL__ === true,
      secure: window.isSecureContext,
      subtle: typeof crypto.subtle?.digest === 'function',
      origin: location.origin,
      vault_status: await settle('vault_status'),
      failing: await settle('unlock_vault', {}),
      unknown: await settle('nope', {}),
      version: await settle('plugin:app|version'),
      closed_operation: await settle('plugin:window|minimize', {}),
      bytes: await settle('set_ui_language', new Uint8Array([1, 2])),
    });
    document.getElementById('state').textContent = 'ready';
    // A page cannot open a second window (loopback address only).
    const opened = window.open('http://127.0.0.1:9/');
    // Nor can it leave the application's origin for a page that would load: the test names one.
    location.assign(await next());
    await new Promise((resolve) => setTimeout(resolve, 500));
    await next();
    await report({ step: 'painted', href: location.href, window_refused: opened === null });
  },

  // Which of the two JavaScriptCore compiled is for the shell test to read in the web process's reports.
  async warm() {
    let sum = 0;
    for (let i = 0; i < 300; i += 1) sum += warm_function(i);
    for (let i = 0; i < 3000; i += 1) sum += hot_function(i);
    await report({ step: 'warm', sum });
    await next();
  },

  async tray() {
    const refused = {};
    for (const language of ['EN', 'en-GB', 'ru ']) refused[language] = await settle('set_ui_language', { language });
    await report({ step: 'refused', refused });
    await next();
    await report({ step: 'english', result: await settle('set_ui_language', { language: 'en' }) });
    await next();
  },

  async nested() {
    const calls = [ipc.invoke('probe_nested'), ...[1, 2, 3].map((id) => ipc.invoke('probe_order', { id }))];
    await report({ step: 'nested', results: await Promise.all(calls) });
    await next();
  },

  // Each line from the test is one save: the arguments of save_binary_file, or "end". Three calls made
  // while its dialog is open follow it; the report gives every answer and the order they arrived in.
  async save() {
    await report({ step: 'ready' });
    for (let line = await next(); line !== 'end'; line = await next()) {
      const arrived = [];
      const track = (name, call) => settle(...call).then((result) => (arrived.push(name), result));
      const calls = [track('save', ['save_binary_file', JSON.parse(line)])];
      for (const id of [1, 2, 3]) calls.push(track(id, ['probe_order', { id }]));
      const [saved, ...orders] = await Promise.all(calls);
      await report({ step: 'saved', saved, orders, arrived });
    }
  },

  // Answers below and above a mebibyte of text, mostly other characters or mostly ASCII: each arrives
  // whole, the same as the text built here.
  async large() {
    const piece = 'ключ "q"\\ 🔑\n';
    const answers = [];
    for (const [repeats, padding] of [[1, 0], [40000, 0], [200000, 0], [40000, 100]]) {
      const answer = await ipc.invoke('probe_repeated_text', { repeats, padding });
      const same = answer === ('a'.repeat(padding) + piece).repeat(repeats);
      answers.push({ repeats, padding, length: answer.length, same });
    }
    await report({ step: 'large', answers });
    await next();
  },

  // A large cached tree asked for again: unchanged, it is the value the page already holds; changed, or for
  // another profile, a new value with what the shell answers now.
  async kept() {
    const tree = (profileId) => ipc.invoke('get_tree', { profileId });
    const first = await tree('a');
    const again = await tree('a');
    await ipc.invoke('probe_change_tree', {});
    const changed = await tree('a');
    const changed_again = await tree('a');
    const other = await tree('b');
    const back = await tree('a');
    await report({
      step: 'kept',
      revisions: [first, again, changed, changed_again, other, back].map((value) => [value.profile, value.revision]),
      entries: [first.entries.length, changed.entries.length, back.entries.length],
      again_is_first: again === first,
      changed_is_new: changed !== first,
      changed_again_is_changed: changed_again === changed,
      back_is_new: back !== changed,
      last_entry: back.entries[39999],
    });
    await next();
  },

  async idle() {
    await report({ step: 'ready' });
    for (;;) await report({ step: 'next', line: await next() });
  },

  async storage_write() {
    localStorage.setItem('quorvane.lang', 'en');
    await report({ step: 'written', value: localStorage.getItem('quorvane.lang') });
    await next();
  },

  async storage_read() {
    await report({ step: 'read', value: localStorage.getItem('quorvane.lang') });
    await next();
  },

  async measure() {
    const samples = [];
    const began = performance.now();
    for (let i = 0; i < 1000; ++i) {
      const start = performance.now();
      await ipc.invoke('plugin:app|version');
      samples.push(performance.now() - start);
    }
    const total = performance.now() - began;
    const sync = [];
    for (let i = 0; i < 1000; ++i) {
      const start = performance.now();
      await ipc.invoke('vault_status');
      sync.push(performance.now() - start);
    }
    const quantile = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(q * list.length))];
    await report({
      step: 'measured',
      shell_operation_ms: { median: quantile(samples, 0.5), p99: quantile(samples, 0.99), mean: total / 1000 },
      vault_status_ms: { median: quantile(sync, 0.5), p99: quantile(sync, 0.99) },
    });
    await next();
  },
};

requestAnimationFrame(async () => {
  const scenario = await ipc.invoke('probe_scenario');
  await report({ step: 'loaded', scenario });
  await (scenarios[scenario] || scenarios.idle)();
});
