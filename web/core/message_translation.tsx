import { DICTIONARY_ENTRIES } from "./dictionary_entries";
import { useI18n, type Language } from "./i18n";

type Pair = readonly [ru: string, en: string];

// Fixed texts of the native side (and of the node's API, which arrive inside
// "server returned {status}: {detail}"), word for word, in this order: a later row
// replaces an earlier one for the same text.
export const NATIVE_MESSAGES: readonly Pair[] = [
  ["Переподтверждение сертификата доступно для HTTPS-профиля серверного узла", "certificate recovery requires an HTTPS server profile"],
  ["Сертификат снова изменился. Выполните проверку заново перед подтверждением", "server certificate changed during confirmation"],
  ["контур не найден", "Node not found"],
  ["запись не найдена", "Record not found"],
  ["Некорректный файл хранилища", "invalid vault file"],
  ["Неверный пароль или повреждённое хранилище", "wrong passphrase or corrupt vault"],
  ["Хранилище заблокировано", "vault is locked"],
  ["Хранилище занято", "vault is busy"],
  ["Изображение не найдено", "image not found"],
  ["Неподдерживаемый формат изображения (PNG, JPEG, ICO)", "unsupported image format (PNG, JPEG, ICO)"],
  ["Изображение слишком большое (лимит 2 МБ)", "image is too large (limit 2 MB)"],
  ["Не получен сертификат сервера", "server certificate not received"],
  ["Отпечаток сервера отличается от сохранённого", "server fingerprint does not match the saved one"],
  ["секрет доступен только при подключении к узлу", "The secret is available only while connected to the node"],
  ["Требуется авторизация", "unauthorized"],
  ["origin обязателен", "Page origin is required"],
  ["Узел не найден", "Node not found"],
  ["Разблокируйте Desktop", "Unlock Desktop"],
  ["Нужен серверный узел", "A server node is required"],
  ["Подключите узел заново", "Reconnect the node"],
  ["Не удалось подключить узел", "Could not connect the node"],
  ["Хранилище занято", "Storage is busy"],
  ["Узел удалён", "The node was deleted"],
  ["Профиль изменился; повторите выбор узла", "The profile changed; select the node again"],
  ["Нет кэша узла", "No cached node data"],
  ["Сайт не найден", "Site not found"],
  ["мост не готов: перезапустите клиент", "Bridge is not ready: restart Desktop"],
  ["нет данных по контуру — синхронизируйте", "No node data — sync first"],
  ["ресурс не найден", "Resource not found"],
  ["у ресурса нет URL для запроса сертификата", "The resource has no URL for a certificate request"],
  ["Выберите другой удалённый узел", "Choose another remote node"],
  ["JSON превышает 16 MiB", "JSON exceeds 16 MiB"],
  ["invalid copy receipt", "Некорректная квитанция копирования"],
  ["Шаблон не найден", "template not found"],
  ["Некорректный URL", "invalid URL"],
  ["сертификат", "certificate"],
  ["Проверьте системное время", "Check the system time"],
  ["учётная запись", "account"],
  ["Данные изменились. Обновите форму перед сохранением.", "Data changed. Refresh the form before saving."],
  ["нет сохранённой сессии — удалите контур и подключите заново", "No saved session — remove the node profile and reconnect"],
  ["отменено пользователем", "Cancelled by the user"],
  ["Нет синхронизированных данных", "No synchronized data"],
  ["управление пользователями недоступно в локальном контуре", "User management is unavailable in a local node"],
  ["Локальный профиль недоступен", "Local profile is unavailable"],
  ["Повреждена квитанция импорта", "The import receipt is damaged"],
  ["Данные повторного импорта изменились", "The retried import data has changed"],
  ["Нет локальных данных", "No local data"],
  ["Результат импорта изменился: ресурс удалён", "The import result changed: a resource was deleted"],
  ["Не удалось подготовить квитанцию", "Could not prepare the receipt"],
  ["Не найден ресурс импортируемой учётки", "Resource for the imported account was not found"],
  ["Узел не поддерживает импорт: обновите server API", "The node does not support import: update the server API"],
  ["Импорт не подтверждён. Повторите проверку результата", "Import is unconfirmed. Check the result again"],
  ["Не удалось подготовить импорт", "Could not prepare the import"],
  ["Не найден шаблон", "Template not found"],
  ["Некорректный идентификатор импорта", "Invalid import identifier"],
  ["Допускается 1–1000 ресурсов и до 10000 учёток", "Between 1 and 1000 resources and up to 10000 accounts are allowed"],
  ["Не найдена папка", "Folder not found"],
  ["Не найдено окружение для импорта", "Import environment not found"],
  ["Не удалось прочитать результат импорта", "Could not read the import result"],
  ["локальный контур уже существует", "The local node already exists"],
  ["это не локальный контур", "This is not a local node"],
  ["Обновление кэша заняло слишком много времени", "cache refresh timed out"],
  ["Нет снимка данных", "snapshot missing"],
  ["Профиль изменился", "profile changed"],
  ["Недействительная сессия", "invalid session"],
  ["Требуется авторизация", "authentication required"],
  ["Требуются права администратора", "admin required"],
  ["Нет доступа", "forbidden"],
  ["Учётка не найдена", "entry not found"],
  ["Обработка изображения недоступна", "canvas unavailable"],
  // Texts of the native catalogues (client/**/*_texts.hpp, src/commands/command_texts.hpp) without a row before.
  ["Время ожидания запроса истекло; проверьте результат перед повтором", "Request timed out; check before retrying"],
  ["Копирование не подтверждено. Повторите проверку результата", "Copying is unconfirmed. Check the result again"],
  ["истекло время ожидания ответа узла (30 с)", "the node did not answer in time (30 s)"],
  ["узел доступен, но снимок данных не ответил за 30 с", "the node is reachable, but the data snapshot did not answer within 30 s"],
  ["Учётка изменилась. Проверьте её снова перед обновлением.", "The account changed. Check it again before updating."],
  ["Нет прав на обновление этой учётки.", "No permission to update this account."],
  ["Правила изменились. Проверьте их снова перед сохранением.", "The rules changed. Check them again before saving."],
  ["Нет прав на изменение правил адресов.", "No permission to change the address rules."],
  ["Не удалось загрузить правила. Проверьте подключение к узлу.", "Could not load the rules. Check the connection to the node."],
  ["Нужен HTTP(S) origin", "An HTTP(S) origin is required"],
  ["Поле URL ресурса повреждено", "The resource's URL field is damaged"],
  ["Данные ресурса повреждены", "The resource's data is damaged"],
  ["Некорректный ключ 2FA в кэше. Обновите синхронизацию Desktop.", "Invalid 2FA key in the cache. Sync Desktop again."],
  ["запись", "entry"],
  ["ресурс", "resource"],
  ["ресурс-источник", "source resource"],
  ["контур", "node"],
  ["личная УЗ", "personal account"],
  ["ревизия контура исчерпана", "the node's revision is exhausted"],
  ["нет свободного идентификатора", "no free identifier"],
  ["запись с таким именем уже есть", "an entry with this name already exists"],
  ["ресурс не помечен как источник авторизации", "the resource is not marked as an authorization source"],
  ["пароль обязателен", "password is required"],
  ["УЗ с таким именем уже есть", "an account with this name already exists"],
  ["имя должно быть от 1 до 200 символов", "name must be 1 to 200 characters"],
  ["логин должен быть от 1 до 200 символов", "username must be 1 to 200 characters"],
  ["дата в формате YYYY-MM-DD", "date in the format YYYY-MM-DD"],
  ["периодичность — от 1 до 3650 дней", "period — 1 to 3650 days"],
  ["otp — валидный base32-секрет", "otp — a valid base32 secret"],
  ["данные должны быть объектом", "data must be an object"],
  ["schema должна быть массивом", "schema must be an array"],
  ["у поля нет строкового 'name'", "a field has no string 'name'"],
  ["имя поля пустое", "field name is empty"],
  ["неподдерживаемый язык интерфейса", "unsupported interface language"],
  ["Некорректный SSH-хост, логин, порт или jump-host", "Invalid SSH host, username, port or jump host"],
  ["Клиент OpenSSH не установлен", "OpenSSH client is not installed"],
  ["Не найден эмулятор терминала", "no terminal emulator found"],
  ["Обновите API узла: личные коды 2FA пока недоступны.", "Update the node's API: personal 2FA codes are not available yet."],
  ["Проверьте сайт, название и ключ Base32. Нужен TOTP: SHA-1, 6 цифр, 30 секунд.", "Check the site, the name and the Base32 key. TOTP is required: SHA-1, 6 digits, 30 seconds."],
  ["Нет доступа. Проверьте подключение узла в Desktop.", "No access. Check the node's connection in Desktop."],
  ["Код не найден или API узла требует обновления.", "The code was not found or the node's API needs an update."],
  ["Такой код уже существует с другим ключом. Используйте другое название.", "Such a code already exists with another key. Use another name."],
  ["Узел недоступен. Проверьте список кодов перед повторной попыткой.", "The node is unreachable. Check the list of codes before trying again."],
  ["Узел не поддерживает копирование: обновите server API", "The node does not support copying: update the server API"],
  // The tree, resource, template and member edits of a local contour.
  ["проект", "project"],
  ["папка проекта", "project folder"],
  ["папка", "folder"],
  ["папка-родитель", "parent folder"],
  ["среда", "environment"],
  ["шаблон", "template"],
  ["участник", "member"],
  ["проект с таким именем уже есть", "a project with this name already exists"],
  ["среда с таким именем уже есть", "an environment with this name already exists"],
  ["папка с таким именем уже есть", "a folder with this name already exists"],
  ["ресурс с таким именем уже есть", "a resource with this name already exists"],
  ["участник с таким именем уже есть", "a member with this name already exists"],
  ["недопустимый родитель", "invalid parent"],
  ["папка из другого проекта", "the folder belongs to another project"],
  ["родитель из другой среды", "the parent belongs to another environment"],
  ["папка не пустая", "the folder is not empty"],
  ["встроенные шаблоны нельзя удалить", "built-in templates cannot be deleted"],
  ["не указан project_id", "project_id is required"],
  ["не указан environment_id", "environment_id is required"],
  ["не указана роль", "role is required"],
  // The self-updater.
  ["Обновление отключено в этой сборке", "updater is disabled in this build"],
  ["Адрес ленты обновлений не является HTTPS-адресом", "the update feed address is not an HTTPS address"],
  ["Пакет обновления больше 256 МиБ", "the update package is larger than 256 MiB"],
  ["Обновление уже устанавливается", "an update is already being installed"],
  ["Не удалось получить корректный JSON выпуска с сервера", "Could not fetch a valid release JSON from the remote"],
  ["В ответе сервера обновлений не задано поле `url`", "the `url` field was not set on the updater response"],
  ["В ответе сервера обновлений не задано поле `signature`", "the `signature` field was not set on the updater response"],
  ["Адрес пакета обновления не является HTTPS-адресом", "the update package address is not an HTTPS address"],
  ["Открытый ключ обновлений не является открытым ключом minisign", "the updater's public key is not a minisign public key"],
  ["Подпись обновления не является подписью minisign", "the update signature is not a minisign signature"],
  ["Обновление подписано другим ключом", "the update was signed with another key"],
  ["Пакет обновления не совпадает со своей подписью", "the update package does not match its signature"],
  ["Доверенный комментарий подписи обновления не прошёл проверку", "the update signature's trusted comment does not verify"],
  ["Пакет обновления не является архивом tar, сжатым gzip", "the update package is not a gzip tar archive"],
  ["Пакет обновления должен содержать ровно один обычный файл quorvane и ничего больше", "the update package must hold one regular file named quorvane and nothing else"],
  ["Пакет обновления содержит небезопасную запись", "the update package holds an unsafe entry"],
  ["Программа в пакете обновления пуста", "the update package's program is empty"],
  ["Пакет обновления после распаковки превышает 256 МиБ", "the update package expands past 256 MiB"],
];

// Native texts with a variable part, in this order; "{detail}" is translated in turn.
export const NATIVE_TEMPLATES: readonly Pair[] = [
  ["Не удалось подтвердить доверие к новому сертификату: {detail}", "server certificate verification failed: {detail}"],
  ["Ошибка шифрования: {detail}", "crypto failure: {detail}"],
  ["Некорректный URL: {detail}", "invalid url: {detail}"],
  ["Некорректный ответ: {detail}", "invalid response: {detail}"],
  ["Хранилище ключей недоступно: {detail}", "keystore unavailable: {detail}"],
  ["Нет доступа к файлу хранилища: {detail}", "cannot access vault file: {detail}"],
  ["Данные хранилища повреждены: {detail}", "vault data is corrupt: {detail}"],
  ["Профиль {id} не найден", "profile {id} not found"],
  ["Некорректный URL сервера: {detail}", "invalid server url: {detail}"],
  ["Не удалось подключиться: {detail}", "cannot connect: {detail}"],
  ["Не удалось открыть терминал: {detail}", "Cannot open terminal: {detail}"],
  ["Ошибка TLS-соединения: {detail}", "tls handshake failed: {detail}"],
  ["Не удалось прочитать сертификат: {detail}", "cannot parse certificate: {detail}"],
  ["Узел назначения: {detail}", "Destination node: {detail}"],
  ["Исходный узел: {detail}", "Source node: {detail}"],
  ["resources[{n}].name: имя должно быть 1–200 символов", "resources[{n}].name: the name must be 1–200 characters"],
  ["resources[{n}]: повтор имени ресурса", "resources[{n}]: repeated resource name"],
  ["resources[{n}].data: поля не соответствуют шаблону", "resources[{n}].data: the fields do not match the template"],
  ["resources[{n}].data: обязательное поле пустое", "resources[{n}].data: a required field is empty"],
  ["resources[{n}].accounts[{m}]: проверьте имя, логин, OTP и срок действия", "resources[{n}].accounts[{m}]: check the name, login, OTP and expiry"],
  ["resources[{n}].accounts: повтор имени учётки", "resources[{n}].accounts: repeated account name"],
  ["resources[{n}]: ресурс с таким именем уже существует", "resources[{n}]: a resource with this name already exists"],
  ["Запись {id} не найдена", "entry {id} not found"],
  ["Ресурс {id} не найден", "resource {id} not found"],
  ["Не удалось открыть ссылку: {detail}", "cannot open url: {detail}"],
  ["Сервер вернул HTTP {status}: {detail}", "server returned {status}: {detail}"],
  ["Некорректный ответ сервера: {detail}", "invalid server response: {detail}"],
  ["Сервер вернул HTTP {status} вместо JSON", "server returned HTTP {status} instead of JSON"],
  ["Ошибка сети: {detail}", "network error: {detail}"],
  ["Не удалось записать файл: {detail}", "cannot write file: {detail}"],
  ["Некорректные данные base64: {detail}", "invalid base64 payload: {detail}"],
  ["не найдено: {detail}", "Not found: {detail}"],
  ["Некорректный JSON: строка {line}, столбец {column}", "Invalid JSON: line {line}, column {column}"],
  // Texts of the native catalogues without a row before.
  ["Хранилище занято: {detail}", "vault is busy: {detail}"],
  ["Некорректный встроенный каталог шаблонов: {detail}", "Invalid builtin template catalog: {detail}"],
  ["{detail}; причина: {cause}", "{detail}; cause: {cause}"],
  ["{detail}; проверка узла: {probe}", "{detail}; node check: {probe}"],
  ["снимок данных не ответил; проверка узла вернула {status} {reason}", "the data snapshot did not answer; the node check returned {status} {reason}"],
  ["поле '{field}' не может быть пустым", "field '{field}' cannot be empty"],
  ["поле '{field}' — неверный порт", "field '{field}' — invalid port"],
  ["поле '{field}' — порт должен быть 1-65535", "field '{field}' — port must be 1-65535"],
  ["поле '{field}' — дата в формате YYYY-MM-DD", "field '{field}' — date in the format YYYY-MM-DD"],
  ["поле '{field}' — валидный base32-секрет", "field '{field}' — a valid base32 secret"],
  ["поле '{field}' должно начинаться с http(s)://, ldap:// или ldaps://", "field '{field}' must start with http(s)://, ldap:// or ldaps://"],
  ["поле '{field}' обязательно", "field '{field}' is required"],
  ["поле '{field}' должно быть строкой", "field '{field}' must be a string"],
  ["неизвестное поле '{field}'", "unknown field '{field}'"],
  ["дубликат поля '{field}'", "duplicate field '{field}'"],
  ["у поля '{field}' нет 'type'", "field '{field}' has no 'type'"],
  ["у поля '{field}' неизвестный тип '{type}'", "field '{field}' has an unknown type '{type}'"],
  ["у поля '{field}' неизвестный scope '{scope}'", "field '{field}' has an unknown scope '{scope}'"],
  ["Некорректные аргументы `{key}` команды `{command}`: {detail}", "invalid args `{key}` for command `{command}`: {detail}"],
  ["в команде {command} нет обязательного ключа {key}", "command {command} missing required key {key}"],
  ["команда {command} ждала значение ключа {key}, но вызов передал байты", "command {command} expected a value for key {key} but the IPC call used a bytes payload"],
  ["Команда {name} не найдена", "Command {name} not found"],
  ["Команда {name} запрещена списком доступа", "Command {name} not allowed by ACL"],
  ["Сбой команды {name}: {detail}", "command {name} failed: {detail}"],
  ["неизвестный вид элемента дерева '{kind}'", "unknown tree kind '{kind}'"],
  // The self-updater and the shell's resources.
  ["Не удалось загрузить пакет обновления: HTTP {status}", "the update package could not be downloaded: HTTP {status}"],
  ["Не удалось прочитать пакет обновления: {detail}", "cannot read the update package: {detail}"],
  ["Не удалось записать обновление: {detail}", "cannot write the update: {detail}"],
  ["Недействительный идентификатор ресурса {rid}", "resource id {rid} is invalid"],
];

// The error texts that the team and sharing views compose with a ": …" suffix of the sharing family.
const PREFIX_KEYS = ["access.loadTeamsFailed", "access.saveTeamFailed", "access.deleteTeamFailed", "access.changeMembersFailed", "sharing.loadFailed", "sharing.grantFailed", "sharing.revokeFailed"];

const MAX_DEPTH = 3;
const ERROR_PREFIX = "Error: ";

function form_of(pair: Pair, language: Language): string {
  return language === "en" ? pair[1] : pair[0];
}

function build_exact_map(): ReadonlyMap<string, Pair> {
  const map = new Map<string, Pair>();
  const add = (pair: Pair) => {
    map.set(pair[0], pair);
    map.set(pair[1], pair);
  };
  for (const [, ru, en] of DICTIONARY_ENTRIES) add([ru, en]);
  for (const pair of NATIVE_MESSAGES) add(pair);
  return map;
}

function build_prefixes(): readonly { text: string; pair: Pair }[] {
  return PREFIX_KEYS.flatMap((key) => {
    const entry = DICTIONARY_ENTRIES.find(([entry_key]) => entry_key === key);
    if (!entry) throw new Error(`missing dictionary key ${key}`);
    const pair: Pair = [entry[1], entry[2]];
    return [
      { text: pair[0], pair },
      { text: pair[1], pair },
    ];
  });
}

interface Pattern {
  expression: RegExp;
  names: readonly string[];
  pair: Pair;
}

const PLACEHOLDER = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;

function escape_regex(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/-]/g, "\\$&");
}

function compile_pattern(text: string, pair: Pair): Pattern {
  const names: string[] = [];
  let source = "";
  let last = 0;
  for (const match of text.matchAll(PLACEHOLDER)) {
    source += escape_regex(text.slice(last, match.index)) + "([\\s\\S]+?)";
    names.push(match[1]);
    last = match.index + match[0].length;
  }
  source += escape_regex(text.slice(last));
  return { expression: new RegExp(`^${source}$`), names, pair };
}

interface MatchingTables {
  exact: ReadonlyMap<string, Pair>;
  prefixes: readonly { text: string; pair: Pair }[];
  patterns: readonly Pattern[];
}

let matching: MatchingTables | null = null;

/** Built at the first translation, not at the page's start: the unlock screen shows none, and building them was a tenth of that start. */
function matching_tables(): MatchingTables {
  matching ??= {
    exact: build_exact_map(),
    prefixes: build_prefixes(),
    patterns: NATIVE_TEMPLATES.flatMap((pair) => [compile_pattern(pair[0], pair), compile_pattern(pair[1], pair)]),
  };
  return matching;
}

function fill_template(template: string, captures: ReadonlyMap<string, string>): string {
  return template.replace(PLACEHOLDER, (placeholder, name: string) => captures.get(name) ?? placeholder);
}

/** The text in the given language, or the text unchanged when nothing matches. */
export function translate_message(text: string, language: Language, depth = 0): string {
  if (depth > MAX_DEPTH) return text;
  if (text.startsWith(ERROR_PREFIX)) return translate_message(text.slice(ERROR_PREFIX.length), language, depth + 1);
  const { exact: exact_pairs, prefixes, patterns } = matching_tables();
  const exact = exact_pairs.get(text);
  if (exact) return form_of(exact, language);
  for (const prefix of prefixes) {
    if (!text.startsWith(prefix.text)) continue;
    const rest = exact_pairs.get(text.slice(prefix.text.length));
    if (rest) return form_of(prefix.pair, language) + form_of(rest, language);
  }
  for (const pattern of patterns) {
    const match = pattern.expression.exec(text);
    if (!match) continue;
    const captures = new Map<string, string>();
    pattern.names.forEach((name, index) => {
      const captured = match[index + 1];
      captures.set(name, name === "detail" ? translate_message(captured, language, depth + 1) : captured);
    });
    return fill_template(form_of(pattern.pair, language), captures);
  }
  return text;
}

/** Shows a kept error text in the current language; it follows a language switch. */
export function TranslatedText({ value }: { value?: string | null }) {
  const { lang } = useI18n();
  return <>{translate_message(value ?? "", lang)}</>;
}

/** The text form in which a view keeps a failure: native texts as they came, page errors as "Error: …". */
export function failure_text(failure: unknown): string {
  return typeof failure === "string" ? failure : String(failure);
}
