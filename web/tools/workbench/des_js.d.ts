// The part of des.js (Triple DES) the workbench uses.
declare module "des.js" {
  interface DesCipher {
    update(data: ArrayLike<number>): number[];
    final(): number[];
  }
  interface DesOptions {
    type: "encrypt" | "decrypt";
    key: ArrayLike<number>;
    iv?: ArrayLike<number>;
    padding?: boolean;
  }
  interface DesMode {
    create(options: DesOptions): DesCipher;
  }
  const des: {
    EDE: DesMode;
    CBC: { instantiate(mode: DesMode): DesMode };
  };
  export default des;
}
