// porlanx: IBM TSO/E TRANSMIT files (.XMI) read by the porlanx engine.

/** The options of the porlanx command, by the same names (its defaults). */
export interface Options {
  /** +tran; false: -tran, the bytes as they are (default true). */
  translate?: boolean;
  /** +seq: sequence fields kept. */
  seq?: boolean;
  /** +trim: trailing blanks removed (default true). */
  trim?: boolean;
  /** +rdw: a record descriptor word before each record. */
  rdw?: boolean;
  /** --raw: each member's records' bytes. */
  raw?: boolean;
  /** --lf: LF line ends, not CR LF. */
  lf?: boolean;
  /** --utf8: text as UTF-8 (text() decodes it so). */
  utf8?: boolean;
  /** --codepage=CP (37, 273, ... 1148); 0: none. */
  codepage?: number;
  /** The files' extension, which also drives the map's conditional lines (default "TXT"). */
  ext?: string;
  /** A map file (as PORLANX.MAP): its text (a Uint8Array, or a string holding a line end), or its path (Node only). */
  map?: string | Uint8Array | ArrayBuffer;
  /** --upper: file names in the members' own case. */
  upper?: boolean;
  /** -m, --touch: files keep the time they are written. */
  touch?: boolean;
  /** -k, --keep: an existing file is never replaced. */
  keep?: boolean;
  /** -n, --skip-old-files: a member whose file exists is not written, its check "kept". */
  skipOld?: boolean;
  /** --member: a pattern, or a list of them. */
  member?: string | string[];
}

/** A member's ISPF statistics. */
export interface Stats {
  /** "VV.MM" */
  version: string;
  /** "YYYY-MM-DD", or null when the date is none. */
  created: string | null;
  /** "YYYY-MM-DDTHH:MM:SS", or null when the date or time is none. */
  modified: string | null;
  lines: number;
  initial: number;
  changed: number;
  user: string;
}

/** A member of a library (aliases too), or the one file of a sequential dataset. */
export interface Member {
  /** As the report shows it: translated, no trailing blanks. */
  name: string;
  /** The dataset it belongs to. */
  library: string;
  /** Six hexadecimal digits. */
  ttr: string;
  alias: boolean;
  stats: Stats | null;
  /** Its file's name, as --test gives it; null without a row. */
  file: string | null;
  /** The file's bytes (the JSON report's "bytes"). */
  size: number;
  records: number;
  /** "ok", "no statistics", "wrong count", "open error", "write error", "cut short", "record too long", "kept", "not selected", "no data" or "not supported". */
  check: string;
  /** The data as the member's file holds it under the options, decoded as ISO 8859-1 (UTF-8 under utf8). Throws for a member written as its bytes, and for one whose data never came. */
  text(): string;
  /** The records' bytes, as --raw writes them, whatever the options. */
  bytes(): Uint8Array;
  /** How its data is written: "text", "bytes" (its records' bytes: a program object, any member under raw) or "transmission" (it is itself one, whatever the options); null when its data was not read. */
  kind: 'text' | 'bytes' | 'transmission' | null;
  /** A member of kind "transmission": the nested transmission it holds, opened from its bytes as open() opens one. */
  open(options?: Options): Promise<Transmission>;
}

/** One file of the transmission. */
export interface File {
  kind: 'message' | 'library' | 'sequential' | 'unsupported';
  /** A message's lines, joined by line ends; null for the other kinds. */
  text: string | null;
  dataset: string | null;
  /** A library's: "PDS", "PDSE" or "PDSE program objects". */
  format: string | null;
  dsorg: string | null;
  recfm: string | null;
  lrecl: number;
  blksize: number;
  /** A library's members, in the listing's order (an unsupported unload's too, as its listing shows them). */
  members: Member[];
  /** A sequential dataset's file. */
  data: Member | null;
}

/** A user and node; null while unknown. */
export interface Party {
  user: string | null;
  node: string | null;
}

/** What extract() gave: the run's exit status, its warnings and errors, its report. */
export interface Extraction {
  status: number;
  warnings: string[];
  errors: string[];
  report: string;
}

export interface Transmission {
  sender: Party;
  receiver: Party;
  /** "YYYY-MM-DDTHH:MM:SS", or null. */
  sent: string | null;
  /** The messages' text, or null. */
  message: string | null;
  /** The transmission's files, as in the JSON report. */
  files: File[];
  /** Every file's members, in order. */
  members: Member[];
  /** The report's warning and error lines, as the JSON report lists them. */
  warnings: string[];
  errors: string[];
  /** The command's exit status under --test, and its report. */
  status: number;
  report: string;
  /** The first member of the name (as the report shows it), or undefined. */
  member(name: string): Member | undefined;
  /** Writes the files into folder (made when missing) as `porlanx --classic -halt -C folder` does. Node only. */
  extract(folder: string): Extraction;
  /** Frees the transmission's memory now (else once it and its members are no longer kept). */
  close(): void;
}

/**
 * Opens a transmission held in bytes, or in a Blob (a File too): in a worker it is read as the
 * library asks (FileReaderSync), never whole; elsewhere it is read whole first. Rejects with an
 * Error, whose message is the report's error line, when the input cannot be read or is no
 * transmission; a damaged transmission opens as far as it is whole, its warnings and errors listed.
 */
export function open(bytes: Uint8Array | ArrayBuffer | Blob, options?: Options): Promise<Transmission>;

/** What run() is given besides the arguments. */
export interface RunOptions {
  /**
   * The files of the run's folder, by name: bytes, a string (written as UTF-8), or a Blob, which in
   * a worker is read as the run goes (elsewhere whole first).
   */
  files?: Record<string, Uint8Array | ArrayBuffer | string | Blob>;
  /** Told, as the run reads a Blob of files, its name and the offset reached in it. */
  onread?: (name: string, offset: number) => void;
}

/** A file a run made in its folder. */
export interface RunFile {
  name: string;
  /** Its bytes: a view into one of the run's buffers. */
  data: Uint8Array;
  /** Its modification time, in milliseconds since 1970. */
  mtime: number;
}

/** What a run gave. */
export interface RunResult {
  /** The exit status: 0, 1 or 4. */
  status: number;
  /** The report (standard output), as the command prints it. */
  out: Uint8Array;
  /** The prompt stream (standard error). */
  err: Uint8Array;
  /** The files the run made, by name. */
  files: RunFile[];
  /** The few buffers that hold every file's bytes (for a worker to transfer them whole). */
  buffers: ArrayBuffer[];
}

/**
 * One run of the porlanx command, as `porlanx --classic ARGS` (args without the program's name; a
 * --native among them overrides --classic) in a fresh
 * folder of the module's own file system that holds the files given; nothing to answer a prompt
 * from (give -halt). The report is the command's to the byte, the files and their times as it
 * writes them; the folder is gone afterwards.
 */
export function run(args: string[], options?: RunOptions): Promise<RunResult>;

/** The command's default EBCDIC-to-ASCII table (256 bytes), as it translates without a code page. */
export function translation(): Promise<Uint8Array>;

/** The package's version. */
export const version: string;

declare const porlanx: { open: typeof open; run: typeof run; translation: typeof translation; version: string };
export default porlanx;
